proc main {} {
  set points {}
  for {set i 1} {$i <= 1000} {incr i} { lappend points [dict create x $i y [expr {$i * 2}]] }
  set total 0
  for {set k 0} {$k < 300} {incr k} {
    set new {}
    foreach p $points { dict set p x [expr {[dict get $p x] + 1}]; incr total [dict get $p y]; lappend new $p }
    set points $new
  }
  puts $total }
main
