proc main {} { set s 0; set i 0
  while {$i < 10000000} { incr i; if {$i % 2 == 1} { incr s $i } else { incr s -1 } }
  puts $s }
main
