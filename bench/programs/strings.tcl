proc main {} { set s ""
  for {set i 1} {$i <= 2000000} {incr i} { if {$i % 1000 == 0} { append s needle } else { append s abcdefg } }
  set n 0
  for {set k 0} {$k < 20} {incr k} { set p 0
    while {[set j [string first needle $s $p]] >= 0} { incr n; set p [expr {$j + 6}] } }
  puts "[string length $s] $n" }
main
