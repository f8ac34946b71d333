proc main {} {
    set x1 0.0; set y1 0.0; set vx1 0.0; set vy1 0.0; set m1 10.0
    set x2 1.0; set y2 0.0; set vx2 0.0; set vy2 3.0; set m2 0.01
    set dt 0.0001
    for {set i 0} {$i < 75000} {incr i} {
        set dx [expr {$x2 - $x1}]; set dy [expr {$y2 - $y1}]
        set d2 [expr {$dx * $dx + $dy * $dy}]
        set inv [expr {1.0 / ($d2 * sqrt($d2))}]
        set vx1 [expr {$vx1 + $dt * $m2 * $dx * $inv}]; set vy1 [expr {$vy1 + $dt * $m2 * $dy * $inv}]
        set vx2 [expr {$vx2 - $dt * $m1 * $dx * $inv}]; set vy2 [expr {$vy2 - $dt * $m1 * $dy * $inv}]
        set x1 [expr {$x1 + $dt * $vx1}]; set y1 [expr {$y1 + $dt * $vy1}]
        set x2 [expr {$x2 + $dt * $vx2}]; set y2 [expr {$y2 + $dt * $vy2}]
    }
    puts [expr {round($x2 * 1e6) / 1e6}]
}
main
