# Turns the headers' plain line comments into documentation comments for Doxygen, leaving the
# comment that opens the file (it describes the file, not the first declaration after it).
BEGIN { opening = 1 }
{
    if (opening && $0 ~ /^\/\//) { print; next }
    opening = 0
    if ($0 ~ /^[ \t]*\/\/( |$)/ && $0 !~ /^[ \t]*\/\/\//)
        sub(/\/\//, "///")
    print
}
