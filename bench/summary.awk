# The summary of ./run bench: every "FIGURE name library baseline" line of the runs,
# grouped by figure, as the median of the runs and their spread (lowest and highest),
# the library beside its baseline of the same run and their ratio per run.
function sort(a, n,    i, j, t) {
  for (i = 2; i <= n; i++) {
    t = a[i]
    for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]
    a[j + 1] = t
  }
}
function median(a, n) { return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
$1 == "FIGURE" && NF >= 4 {
  name = $2
  if (!(name in count)) order[++names] = name
  k = ++count[name]
  lib[name, k] = $3 + 0
  base[name, k] = $4 + 0
}
END {
  printf "\n== summary: median of the runs [lowest .. highest]\n"
  printf "  %-34s %5s %26s %26s %22s\n", "figure", "runs", "library", "baseline (same run)", "ratio"
  for (i = 1; i <= names; i++) {
    name = order[i]
    n = count[name]
    split("", l); split("", b); split("", r)
    hasBase = 0
    for (k = 1; k <= n; k++) {
      l[k] = lib[name, k]; b[k] = base[name, k]
      if (b[k] != 0) { r[k] = l[k] / b[k]; hasBase = 1 }
    }
    sort(l, n); sort(b, n)
    lt = sprintf("%.6g [%.6g .. %.6g]", median(l, n), l[1], l[n])
    if (hasBase) {
      sort(r, n)
      bt = sprintf("%.6g [%.6g .. %.6g]", median(b, n), b[1], b[n])
      rt = sprintf("%.2f [%.2f .. %.2f]", median(r, n), r[1], r[n])
    } else {
      bt = "-"; rt = "-"
    }
    printf "  %-34s %5d %26s %26s %22s\n", name, n, lt, bt, rt
  }
}
