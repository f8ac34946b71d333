# Counting the words of a generated text and printing the most frequent ones.
use strict; use warnings;

my @words = qw(the of and to in is that it was for on are
               with as his they at be this from have or by one);
my $x = 7;
my $text = '';
for my $i (0 .. 399999) {
    $x = ($x * 1103515245 + 12345) % 2147483648;
    my $n = int($x / 65536) % 600;
    $text .= $words[int(sqrt($n)) % @words];
    $text .= $i % 12 == 11 ? "\n" : ' ';
}

my %counts;
$counts{$_}++ for split ' ', $text;
my @top = (sort { $counts{$b} <=> $counts{$a} or $a cmp $b } keys %counts)[0 .. 4];
print scalar(keys %counts), ' ', join(' ', map { "$_=$counts{$_}" } @top), "\n";
