# Reshapes the renderer's --help into the form help2man reads: "Usage:" with each further
# form of the command on an "or:" line of its own (the help wraps one form over several
# lines), and two spaces between an option with an optional value and its description.
NR == 1 { sub(/^usage:/, "Usage:") }
in_usage && /^[ \t]+\[/ { sub(/^[ \t]+/, ""); line = line " " $0; next }
in_usage && /^[ \t]+[^ \t[]/ { print line; sub(/^[ \t]+/, ""); line = "  or: " $0; next }
NR == 1 { in_usage = 1; line = $0; next }
in_usage { print line; in_usage = 0 }
/^  --[a-z-]+ \[[^]]*\] [^ ]/ { sub(/\] /, "]  ") }
{ print }
END { if (in_usage) print line }
