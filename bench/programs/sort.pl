my $x = 42; my @data;
for (1 .. 1000000) { $x = ($x * 1103515245 + 12345) % 2147483648; push @data, $x; }
my @s = sort { $a <=> $b } @data;
print $s[0] + $s[999] + $s[99999] + $s[999999], "\n";
