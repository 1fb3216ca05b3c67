# Sourced first by run.sh and callgrind.sh: -h or --help among the arguments
# prints the script's opening comment (its usage) and ends the script there.
for arg in "$@"; do
    case $arg in
        -h | --help) sed -n '2,/^[^#]*$/s/^# \{0,1\}//p' "$0"; exit 0 ;;
    esac
done
