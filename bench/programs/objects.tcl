oo::class create Inner {
    variable hits last
    constructor {} { set hits 0; set last 0 }
    method hits {} { return $hits }
    method hit {} { incr hits }
    method last {} { return $last }
    method setLast {v} { set last $v }
}
oo::class create Counter {
    variable count total inner
    constructor {} { set count 0; set total 0; set inner [Inner new] }
    method count {} { return $count }
    method setCount {v} { set count $v }
    method total {} { return $total }
    method inner {} { return $inner }
    method step {n} {
        set total [expr {$total + $n}]
        $inner hit
    }
}
proc run {} {
    set counter [Counter new]
    for {set i 1} {$i <= SIZE} {incr i} {
        $counter setCount [expr {[$counter count] + 1}]
        [$counter inner] setLast [expr {$i % 7}]
        $counter step [[$counter inner] last]
    }
    return [expr {[$counter count] + [$counter total] + [[$counter inner] hits]}]
}
puts [run]
