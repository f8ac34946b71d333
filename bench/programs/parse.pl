my $text = '';
$text .= "item$_,$_," . ($_ * 7 % 1000) . "\n" for 1..500000;
my ($lines, $total, $names) = (0, 0, 0);
for my $line (split /\n/, $text) {
    my ($name, $a, $b) = split /,/, $line;
    $lines++; $total += $a + $b; $names += length $name;
}
print "$lines $total $names\n";
