proc main {} { set x 42; set data {}
  for {set i 0} {$i < 1000000} {incr i} { set x [expr {($x * 1103515245 + 12345) % 2147483648}]; lappend data $x }
  set s [lsort -integer $data]
  puts [expr {[lindex $s 0] + [lindex $s 999] + [lindex $s 99999] + [lindex $s 999999]}] }
main
