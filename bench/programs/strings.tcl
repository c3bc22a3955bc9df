proc run {} { set s ""; for {set i 1} {$i <= SIZE} {incr i} { append s "abc"; append s [expr {$i % 10}] }; return [string length $s] }
puts [run]
