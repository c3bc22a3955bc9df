proc run {} {
    set b {}
    for {set i 1} {$i <= 100} {incr i} { lappend b $i }
    set s 0
    for {set k 0} {$k < SIZE} {incr k} {
        set i 1
        while {$i <= [llength $b]} {
            set s [expr {$s + [lindex $b [expr {$i - 1}]]}]
            incr i
        }
    }
    return $s
}
puts [run]
