# Sourced by the run commands after the build: the Wine session of
# wine-session.sh in a prefix of the run commands' own, so that a run starts
# while the tests use the build's prefix. Two run commands at once would
# share the host's data folder and the shared block: the second one ends
# with a word why.

wine_session_prefix=$build/wineprefix-run
wine_session_gives_way=false
source "$root/scripts/wine-session.sh"
