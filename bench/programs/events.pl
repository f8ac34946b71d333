# An event simulation: a sorted array is the queue, each event is taken from its front and may
# schedule later events, which are inserted in time order.
use strict; use warnings;

my $seed = 3;
sub rand_below {
    my ($n) = @_;
    $seed = ($seed * 1103515245 + 12345) % 2147483648;
    return int($seed / 65536) % $n;
}

my @queue;
# after every event already due at the same time, so that equal times keep their order
sub schedule {
    my ($time, $kind) = @_;
    my ($lo, $hi) = (0, scalar @queue);
    while ($lo < $hi) {
        my $mid = int(($lo + $hi) / 2);
        if ($queue[$mid][0] > $time) { $hi = $mid } else { $lo = $mid + 1 }
    }
    splice @queue, $lo, 0, [$time, $kind];
}

my $scheduled = 0;
for (1 .. 1000) {
    my $time = rand_below(1000);
    schedule($time, rand_below(4));
    $scheduled++;
}
my ($processed, $checksum, $time) = (0, 0, 0);
my @busy = (0, 0, 0, 0);
my @children = (1, 1, 2, 0);
while (@queue) {
    my $event = shift @queue;
    ($time, my $kind) = @$event;
    $processed++;
    $busy[$kind]++;
    $checksum = ($checksum * 31 + $time * ($kind + 1)) % 1000000007;
    for (1 .. $children[$kind]) {
        if ($scheduled < 300000) {
            my $at = $time + 1 + rand_below(100);
            schedule($at, rand_below(4));
            $scheduled++;
        }
    }
}
print "$processed $checksum @busy $time\n";
