# Sourced by the scripts that build the package with flags of their own,
# through a Makevars file (R_MAKEVARS_USER) so that the user's is untouched.

# Writes the Makevars file $1 that compiles C++ of every standard R knows with
# the flags $2 and, when $3 names one, with that compiler, which then links
# too (CXX, R's default standard, is told C++14).
write_makevars() {
  : >"$1"
  for std in "" 11 14 17 20; do
    echo "CXX${std}FLAGS = $2" >>"$1"
    [ -n "${3:-}" ] || continue
    compiler=$3
    [ -n "$std" ] || compiler="$3 -std=gnu++14"
    printf 'CXX%s = %s\nSHLIB_CXX%sLD = %s\n' "$std" "$compiler" "$std" "$compiler" >>"$1"
  done
}
