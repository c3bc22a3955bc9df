proc run {} {
    set b {}
    for {set i 1} {$i <= SIZE} {incr i} { lappend b [expr {$i % 100}] }
    set s 0
    foreach x $b { set s [expr {$s + $x}] }
    return $s
}
puts [run]
