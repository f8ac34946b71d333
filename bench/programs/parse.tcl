proc main {} {
  set parts {}
  for {set i 1} {$i <= 500000} {incr i} { lappend parts "item$i,$i,[expr {$i * 7 % 1000}]" }
  set text "[join $parts \n]\n"
  set lines 0; set total 0; set names 0
  foreach line [split $text \n] {
    if {$line eq ""} continue
    lassign [split $line ,] name a b
    incr lines; incr total [expr {$a + $b}]; incr names [string length $name]
  }
  puts "$lines $total $names" }
main
