proc scale {x {k ""}} { if {$k ne ""} { return [expr {$x * $k}] }; return $x }
proc add3 {a b c} { return [expr {$a + $b + $c}] }
proc run {} { set s 0; for {set i 1} {$i <= SIZE} {incr i} { set s [expr {$s + [add3 [scale [expr {$i % 10}]] [scale [expr {$i % 10}] 2] 1]}] }; return $s }
puts [run]
