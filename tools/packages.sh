# Sourced by the scripts that install the Debian packages a task needs.

# The packages among the arguments that dpkg does not have installed, each
# after a space (nothing when all are there).
missing_packages() {
  for package in "$@"; do
    dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q "install ok installed" ||
      printf ' %s' "$package"
  done
}

# Whether apt can install package $1: apt-cache policy names a candidate.
apt_has() {
  candidate=$(apt-cache policy "$1" 2>/dev/null | sed -n 's/^ *Candidate: *//p')
  [ -n "$candidate" ] && [ "$candidate" != "(none)" ]
}
