# Sourced by tools/check.sh and tools/cran-check.sh: the fonts of the PDF
# manual. R typesets it with Inconsolata, which only Debian's 540 MB
# texlive-fonts-extra has; without it, LaTeX stops, so the manual is then
# typeset with R's other default fonts and checked all the same.
rd4pdf=${R_RD4PDF:-times,inconsolata,hyper}
if ! kpsewhich inconsolata.sty >/dev/null 2>&1; then
  rd4pdf=$(echo "$rd4pdf" | sed 's/,*inconsolata//; s/^,//')
  echo "No inconsolata.sty: the PDF manual is typeset without Inconsolata (R_RD4PDF=$rd4pdf)"
fi
