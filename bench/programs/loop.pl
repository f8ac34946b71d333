my $s = 0; my $i = 0;
while ($i < 10000000) { $i++; if ($i % 2 == 1) { $s += $i } else { $s -= 1 } }
print "$s\n";
