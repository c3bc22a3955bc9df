proc by_last_digit {a b} {
    set x [expr {$a % 10}]
    set y [expr {$b % 10}]
    if {$x == $y} { return [expr {$a < $b ? -1 : ($a > $b ? 1 : 0)}] }
    return [expr {$x < $y ? -1 : 1}]
}
proc run {} {
    set data {}
    set seed 1
    for {set k 0} {$k < 500} {incr k} {
        set seed [expr {($seed * 1103 + 12345) % 65536}]
        lappend data $seed
    }
    set s 0
    for {set k 0} {$k < SIZE} {incr k} {
        set sorted [lsort -command by_last_digit $data]
        set s [expr {$s + [lindex $sorted 0] + [lindex $sorted 249] + [lindex $sorted end]}]
    }
    return $s
}
puts [run]
