# The product of two 180x180 integer matrices held as lists of rows, with a checksum.
proc main {} {
    set n 180
    set a {}
    set b {}
    for {set i 0} {$i < $n} {incr i} {
        set rowA {}
        set rowB {}
        for {set j 0} {$j < $n} {incr j} {
            lappend rowA [expr {($i * $j + $i + 1) % 17}]
            lappend rowB [expr {($i + 2 * $j + 3) % 13}]
        }
        lappend a $rowA
        lappend b $rowB
    }
    set c {}
    for {set i 0} {$i < $n} {incr i} {
        set row {}
        for {set j 0} {$j < $n} {incr j} {
            set s 0
            for {set k 0} {$k < $n} {incr k} {
                incr s [expr {[lindex $a $i $k] * [lindex $b $k $j]}]
            }
            lappend row $s
        }
        lappend c $row
    }
    set total 0
    set trace 0
    for {set i 0} {$i < $n} {incr i} {
        incr trace [lindex $c $i $i]
        foreach v [lindex $c $i] { incr total $v }
    }
    puts "$total $trace [lindex $c end 0]"
}
main
