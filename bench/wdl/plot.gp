# The win/draw/loss model against the score. Left: W, D and L (per mille)
# for typical positions of moves 10, 40 and 80. Right: the shares of wins,
# draws and losses the self-play had in bins of 40 of the score (dots), and
# the model's chances averaged over the same positions (lines).
#   bench/wdl/fit.py --table /tmp/wdl.dat
#   gnuplot -e "table='/tmp/wdl.dat'; out='/tmp/wdl.png'" bench/wdl/plot.gp
if (!exists("table")) table = 'wdl.dat'
if (!exists("out")) out = 'wdl.png'
set terminal pngcairo size 1200,520 font ",10"
set output out
set datafile missing "?"
set xlabel "score (engine units: a pawn is 70 to 90)"
set ylabel "per mille"
set xrange [-800:800]
set yrange [0:1000]
set grid
set key below horizontal maxcols 3
set multiplot layout 1,2 title "Tovrik self-play at 10 s + 0.1 s: win, draw and loss of the side to move"
set title "the model at three moves"
plot table using 1:2 with lines lw 2 lc rgb "#1a9850" title "W, move 10", \
     ''    using 1:5 with lines lw 2 dt 2 lc rgb "#1a9850" title "W, move 40", \
     ''    using 1:8 with lines lw 2 dt 3 lc rgb "#1a9850" title "W, move 80", \
     ''    using 1:3 with lines lw 2 lc rgb "#4575b4" title "D, move 10", \
     ''    using 1:6 with lines lw 2 dt 2 lc rgb "#4575b4" title "D, move 40", \
     ''    using 1:9 with lines lw 2 dt 3 lc rgb "#4575b4" title "D, move 80", \
     ''    using 1:4 with lines lw 2 lc rgb "#d73027" title "L, move 10", \
     ''    using 1:7 with lines lw 2 dt 2 lc rgb "#d73027" title "L, move 40", \
     ''    using 1:10 with lines lw 2 dt 3 lc rgb "#d73027" title "L, move 80"
set title "seen in the games (dots) and the model over the same positions (lines)"
plot table using 1:11 with points pt 7 ps 0.8 lc rgb "#1a9850" title "W seen", \
     ''    using 1:12 with points pt 7 ps 0.8 lc rgb "#4575b4" title "D seen", \
     ''    using 1:13 with points pt 7 ps 0.8 lc rgb "#d73027" title "L seen", \
     ''    using 1:15 with linespoints pt 6 ps 0.6 lw 1.5 lc rgb "#1a9850" title "W model", \
     ''    using 1:16 with linespoints pt 6 ps 0.6 lw 1.5 lc rgb "#4575b4" title "D model", \
     ''    using 1:17 with linespoints pt 6 ps 0.6 lw 1.5 lc rgb "#d73027" title "L model"
unset multiplot
