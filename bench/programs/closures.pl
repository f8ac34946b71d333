# Counters and accumulators made by functions, each with its own state, made and called many times.
use strict; use warnings;

sub make_counter {
    my ($step) = @_;
    my $count = 0;
    return sub { $count += $step; return $count; };
}

sub make_accumulator {
    my ($total) = @_;
    return sub { my ($n) = @_; $total += $n; return $total; };
}

my $result = 0;
for my $i (1 .. 300000) {
    my $counter = make_counter($i % 7 + 1);
    my $acc = make_accumulator($i);
    $acc->($counter->()) for 1 .. 5;
    $result += $acc->(0) % 1000;
}
print "$result\n";
