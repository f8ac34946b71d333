my @points = map { { x => $_, y => $_ * 2 } } 1..1000;
my $total = 0;
for (1..300) { for my $p (@points) { $p->{x} = $p->{x} + 1; $total += $p->{y}; } }
print "$total\n";
