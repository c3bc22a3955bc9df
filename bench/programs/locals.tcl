proc weigh {a b} {
    set t [expr {$a * 3}]
    set u [expr {$t + $b}]
    if {$u > 20} { return [expr {$u - 20}] }
    return $u
}
proc tally {n} {
    set acc 0
    for {set i 1} {$i <= $n} {incr i} { set acc [expr {$acc + $i}] }
    return $acc
}
proc step {i} {
    set k [expr {$i % 10}]
    set m [weigh $k [expr {$i % 7}]]
    return [expr {$k + $m + [tally [expr {$i % 4}]]}]
}
proc run {} {
    set s 0
    for {set i 1} {$i <= SIZE} {incr i} { set s [expr {$s + [step $i]}] }
    return $s
}
puts [run]
