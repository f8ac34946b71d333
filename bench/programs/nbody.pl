my ($x1, $y1, $vx1, $vy1, $m1) = (0.0, 0.0, 0.0, 0.0, 10.0);
my ($x2, $y2, $vx2, $vy2, $m2) = (1.0, 0.0, 0.0, 3.0, 0.01);
my $dt = 0.0001;
for (1..75000) {
  my $dx = $x2 - $x1; my $dy = $y2 - $y1;
  my $d2 = $dx * $dx + $dy * $dy;
  my $inv = 1.0 / ($d2 * sqrt($d2));
  $vx1 += $dt * $m2 * $dx * $inv; $vy1 += $dt * $m2 * $dy * $inv;
  $vx2 -= $dt * $m1 * $dx * $inv; $vy2 -= $dt * $m1 * $dy * $inv;
  $x1 += $dt * $vx1; $y1 += $dt * $vy1;
  $x2 += $dt * $vx2; $y2 += $dt * $vy2;
}
use POSIX qw(floor);
print floor($x2 * 1e6 + 0.5) / 1e6, "\n";
