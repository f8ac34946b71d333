proc main {} {
  set xs {}; set ys {}; set ms {}
  for {set i 1} {$i <= 20000} {incr i} { lappend xs $i; lappend ys [expr {$i * 2}]; lappend ms 0 }
  for {set k 0} {$k < 50} {incr k} {
    for {set i 0} {$i < 20000} {incr i} {
      lset xs $i [expr {[lindex $xs $i] + 1 + 2}]
      lset ys $i [expr {[lindex $ys $i] - 2}]
      lset ms $i [expr {[lindex $ms $i] + 1}]
    }
  }
  set t 0
  for {set i 0} {$i < 20000} {incr i} { incr t [expr {[lindex $xs $i] + [lindex $ys $i] + [lindex $ms $i]}] }
  puts $t }
main
