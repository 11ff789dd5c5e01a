# Sourced by the scripts that gather runs of the test suite into a closing
# line of their own, "N passed, N failed".

# A closing line, for grep -E.
result_pattern='^[0-9]+ passed, [0-9]+ failed$'

# The closing lines in file $1.
result_lines() {
  grep -E "$result_pattern" "$1"
}

# Sets passed and failed to the sums over the closing lines in file $1, or to
# its last line's counts when $2 is "last". A file without one is a run that
# died before its end: 0 passed, 1 failed.
read_results() {
  results=$(result_lines "$1")
  [ "${2:-}" != last ] || results=$(printf '%s\n' "$results" | tail -n 1)
  [ -n "$results" ] || results="0 passed, 1 failed"
  passed=0
  failed=0
  while read -r count _ failures _; do
    passed=$((passed + count))
    failed=$((failed + failures))
  done <<EOF
$results
EOF
}
