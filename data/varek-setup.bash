# bash completion for varek-setup: the commands and options come from its own --help, so
# they stay right whatever commands the program has.
_varek_setup() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local prog=${COMP_WORDS[0]} cmd="" sub="" at=0 i w
    COMPREPLY=()
    for ((i = 1; i < COMP_CWORD; i++)); do
        w=${COMP_WORDS[i]}
        case $w in
            --dir|--disk|--floppy|--host|--geometry|--boot-drive|--drive-root) ((i++)) ;;
            -*) ;;
            *) cmd=$w; at=$i; break ;;
        esac
    done
    if [[ -z $cmd ]]; then
        case $prev in
            --dir|--drive-root) COMPREPLY=($(compgen -d -- "$cur")); return ;;
            --disk|--floppy) COMPREPLY=($(compgen -f -- "$cur")); return ;;
            --host)
                COMPREPLY=($(compgen -W "$("$prog" --help 2>/dev/null | sed -n 's/^  --host PROFILE *[^:]*: //p')" -- "$cur"))
                return ;;
            --boot-drive) COMPREPLY=($(compgen -W "A B C" -- "$cur")); return ;;
            --geometry) return ;;
        esac
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "$("$prog" --help 2>/dev/null | grep -o -- '--[a-z-]*' | sort -u)" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$("$prog" --help 2>/dev/null | sed -n '/^commands:/,/^$/s/^  \([a-z][a-z0-9-]*\) .*/\1/p')" -- "$cur"))
        fi
        return
    fi
    local help
    help=$("$prog" "$cmd" --help 2>/dev/null)
    if grep -q '^commands:' <<<"$help"; then
        if ((COMP_CWORD == at + 1)); then
            COMPREPLY=($(compgen -W "$(sed -n '/^commands:/,/^$/s/^  \([a-z][a-z0-9-]*\).*/\1/p' <<<"$help")" -- "$cur"))
            return
        fi
        sub=${COMP_WORDS[at+1]}
        help=$("$prog" "$cmd" "$sub" --help 2>/dev/null)
    fi
    # The value of an option: its choices when the help lists them (--track 0|1), else a file.
    local line
    line=$(grep -E -- "^  (-[a-z], )?$prev [^ ]" <<<"$help" | head -n 1)
    if [[ -n $line && $prev == -* ]]; then
        local value=${line#*$prev }
        value=${value%% *}
        if [[ $value == *'|'* ]]; then
            COMPREPLY=($(compgen -W "${value//|/ }" -- "$cur"))
        elif [[ $value != N ]]; then
            COMPREPLY=($(compgen -f -- "$cur"))
        fi
        return
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(sed -n '/^options:/,/^$/p' <<<"$help" | grep -o -- ' -\{1,2\}[a-z][a-z-]*' | tr -d ' ')" -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}
complete -F _varek_setup varek-setup
