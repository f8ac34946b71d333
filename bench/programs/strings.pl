my $s = "";
for my $i (1 .. 2000000) { $s .= ($i % 1000 == 0) ? "needle" : "abcdefg"; }
my $n = 0;
for (1 .. 20) { my $p = 0; while ((my $j = index($s, "needle", $p)) >= 0) { $n++; $p = $j + 6; } }
print length($s), " $n\n";
