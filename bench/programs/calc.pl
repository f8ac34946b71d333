# A recursive-descent evaluator of integer arithmetic over many generated expressions.
use strict; use warnings;

my $seed = 11;
sub rand_below {
    my ($n) = @_;
    $seed = ($seed * 1103515245 + 12345) % 2147483648;
    return int($seed / 65536) % $n;
}

sub gen {
    my ($depth) = @_;
    return rand_below(20) + 1 if $depth == 0 || rand_below(4) == 0;
    my $op = substr('+-*/', rand_below(4), 1);
    my $text;
    if ($op eq '/') {
        $text = gen($depth - 1) . '/' . (rand_below(9) + 1);
    } else {
        my $left = gen($depth - 1);
        $text = $left . $op . gen($depth - 1);
    }
    $text = "($text)" if rand_below(2) == 0;
    return $text;
}

my @tokens;
my $pos;

sub expr {
    my $value = term();
    while ($pos < @tokens && ($tokens[$pos] eq '+' || $tokens[$pos] eq '-')) {
        my $op = $tokens[$pos++];
        my $right = term();
        $value = $op eq '+' ? $value + $right : $value - $right;
    }
    return $value;
}

sub term {
    my $value = factor();
    while ($pos < @tokens && ($tokens[$pos] eq '*' || $tokens[$pos] eq '/')) {
        my $op = $tokens[$pos++];
        my $right = factor();
        $value = $op eq '*' ? $value * $right : int($value / $right);
    }
    return $value;
}

sub factor {
    my $token = $tokens[$pos++];
    if ($token eq '(') {
        my $value = expr();
        $pos++;
        return $value;
    }
    return $token + 0;
}

my ($total, $length) = (0, 0);
for (1 .. 40000) {
    my $text = gen(3);
    $length += length $text;
    @tokens = $text =~ m{\d+|[-+*/()]}g;
    $pos = 0;
    $total += expr();
}
print "$length $total\n";
