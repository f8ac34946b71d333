package P; sub new { my ($c, $x, $y) = @_; return bless {x => $x, y => $y, moved => 0}, $c; }
sub step { my ($s, $d) = @_; $s->{x} += $d; $s->{y} -= $d; $s->{moved}++; }
package main;
my @objs = map { P->new($_, $_ * 2) } 1..20000;
for (1..50) { for my $o (@objs) { $o->{x} = $o->{x} + 1; $o->step(2); } }
my $t = 0; $t += $_->{x} + $_->{y} + $_->{moved} for @objs; print "$t\n";
