# Counters and accumulators made by procedures, each with its own state, made and called many times.
# A maker returns a command prefix: a lambda with its bound arguments, its state in an array.
proc make-counter {step} {
    set id [incr ::nextId]
    set ::state($id) 0
    return [list apply {{id step} {incr ::state($id) $step}} $id $step]
}

proc make-accumulator {start} {
    set id [incr ::nextId]
    set ::state($id) $start
    return [list apply {{id n} {incr ::state($id) $n}} $id]
}

proc main {} {
    set result 0
    for {set i 1} {$i <= 300000} {incr i} {
        set counter [make-counter [expr {$i % 7 + 1}]]
        set acc [make-accumulator $i]
        for {set j 0} {$j < 5} {incr j} {
            {*}$acc [{*}$counter]
        }
        incr result [expr {[{*}$acc 0] % 1000}]
    }
    puts $result
}
set nextId 0
main
