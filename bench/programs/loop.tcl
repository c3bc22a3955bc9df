proc run {} { set s 0; for {set i 1} {$i <= SIZE} {incr i} { set s [expr {$s + ($i % 7) * 3}] }; return $s }
puts [run]
