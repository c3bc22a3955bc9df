proc run {} {
    set names {alpha beta gamma delta}
    set text ""
    for {set i 1} {$i <= SIZE} {incr i} {
        if {$i % 5 == 0} {
            append text "#note 12 skipped;"
        } else {
            append text "k[expr {$i % 10}]=[lindex $names [expr {$i % 4}]] [expr {$i % 1000}] [lindex $names [expr {$i % 3}]];"
        }
    }
    set words 0
    set numbers 0
    set total 0
    foreach record [split $text ";"] {
        if {$record eq "" || [string index $record 0] eq "#"} continue
        set body [string range $record [expr {[string first "=" $record] + 1}] end]
        foreach t [regexp -all -inline {[a-z]+|[0-9]+} $body] {
            if {[string is digit $t]} {
                incr numbers
                incr total $t
            } else {
                incr words
            }
        }
    }
    return "$words $numbers $total"
}
puts [run]
