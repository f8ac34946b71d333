# The product of two 180x180 integer matrices held as arrays of rows, with a checksum.
use strict; use warnings;

my $n = 180;
my (@a, @b, @c);
for my $i (0 .. $n - 1) {
    for my $j (0 .. $n - 1) {
        $a[$i][$j] = ($i * $j + $i + 1) % 17;
        $b[$i][$j] = ($i + 2 * $j + 3) % 13;
    }
}
for my $i (0 .. $n - 1) {
    for my $j (0 .. $n - 1) {
        my $s = 0;
        for my $k (0 .. $n - 1) {
            $s += $a[$i][$k] * $b[$k][$j];
        }
        $c[$i][$j] = $s;
    }
}
my ($total, $trace) = (0, 0);
for my $i (0 .. $n - 1) {
    $trace += $c[$i][$i];
    $total += $_ for @{ $c[$i] };
}
print "$total $trace $c[$n - 1][0]\n";
