# An event simulation: a sorted list is the queue, each event is taken from its front and may
# schedule later events, which are inserted in time order.
set seed 3
proc rand-below {n} {
    global seed
    set seed [expr {($seed * 1103515245 + 12345) % 2147483648}]
    return [expr {($seed / 65536) % $n}]
}

# after every event already due at the same time, so that equal times keep their order
proc schedule {time kind} {
    global queue
    set lo 0
    set hi [llength $queue]
    while {$lo < $hi} {
        set mid [expr {($lo + $hi) / 2}]
        if {[lindex $queue $mid 0] > $time} { set hi $mid } else { set lo [expr {$mid + 1}] }
    }
    set queue [linsert $queue $lo [list $time $kind]]
}

proc main {} {
    global queue
    set queue {}
    set scheduled 0
    for {set i 0} {$i < 1000} {incr i} {
        schedule [rand-below 1000] [rand-below 4]
        incr scheduled
    }
    set processed 0
    set checksum 0
    set busy {0 0 0 0}
    set children {1 1 2 0}
    while {[llength $queue] > 0} {
        lassign [lindex $queue 0] time kind
        set queue [lreplace $queue 0 0]
        incr processed
        lset busy $kind [expr {[lindex $busy $kind] + 1}]
        set checksum [expr {($checksum * 31 + $time * ($kind + 1)) % 1000000007}]
        for {set c 0} {$c < [lindex $children $kind]} {incr c} {
            if {$scheduled < 300000} {
                schedule [expr {$time + 1 + [rand-below 100]}] [rand-below 4]
                incr scheduled
            }
        }
    }
    puts "$processed $checksum $busy $time"
}
main
