# A recursive-descent evaluator of integer arithmetic over many generated expressions.
set seed 11
proc rand-below {n} {
    global seed
    set seed [expr {($seed * 1103515245 + 12345) % 2147483648}]
    return [expr {($seed / 65536) % $n}]
}

proc gen {depth} {
    if {$depth == 0 || [rand-below 4] == 0} {
        return [expr {[rand-below 20] + 1}]
    }
    set op [string index "+-*/" [rand-below 4]]
    if {$op eq "/"} {
        set text "[gen [expr {$depth - 1}]]/[expr {[rand-below 9] + 1}]"
    } else {
        set text "[gen [expr {$depth - 1}]]$op[gen [expr {$depth - 1}]]"
    }
    if {[rand-below 2] == 0} {
        set text "($text)"
    }
    return $text
}

proc expr-value {} {
    global tokens pos
    set value [term]
    while {[lindex $tokens $pos] in {+ -}} {
        set op [lindex $tokens $pos]
        incr pos
        set right [term]
        if {$op eq "+"} { set value [expr {$value + $right}] } else { set value [expr {$value - $right}] }
    }
    return $value
}

proc term {} {
    global tokens pos
    set value [factor]
    while {[lindex $tokens $pos] in {* /}} {
        set op [lindex $tokens $pos]
        incr pos
        set right [factor]
        if {$op eq "*"} {
            set value [expr {$value * $right}]
        } else {
            set value [expr {int(double($value) / $right)}]
        }
    }
    return $value
}

proc factor {} {
    global tokens pos
    set token [lindex $tokens $pos]
    incr pos
    if {$token eq "("} {
        set value [expr-value]
        incr pos
        return $value
    }
    return $token
}

proc main {} {
    global tokens pos
    set total 0
    set length 0
    for {set i 0} {$i < 40000} {incr i} {
        set text [gen 3]
        incr length [string length $text]
        set tokens [regexp -all -inline {\d+|[-+*/()]} $text]
        set pos 0
        incr total [expr-value]
    }
    puts "$length $total"
}
main
