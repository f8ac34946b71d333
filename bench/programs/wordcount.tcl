# Counting the words of a generated text and printing the most frequent ones.
proc main {} {
    set words {the of and to in is that it was for on are
               with as his they at be this from have or by one}
    set x 7
    set text ""
    for {set i 0} {$i < 400000} {incr i} {
        set x [expr {($x * 1103515245 + 12345) % 2147483648}]
        set n [expr {($x / 65536) % 600}]
        append text [lindex $words [expr {int(sqrt($n)) % [llength $words]}]]
        append text [expr {$i % 12 == 11 ? "\n" : " "}]
    }

    set counts [dict create]
    foreach word [regexp -all -inline {\S+} $text] {
        dict incr counts $word
    }
    set pairs {}
    dict for {word n} $counts { lappend pairs [list $word $n] }
    set pairs [lsort -integer -decreasing -index 1 [lsort -index 0 $pairs]]
    set line [dict size $counts]
    foreach pair [lrange $pairs 0 4] { append line " [lindex $pair 0]=[lindex $pair 1]" }
    puts $line
}
main
