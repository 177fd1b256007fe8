# bash completion for plutool: commands, options, setting names and their values.
_plutool() {
  local cur prev words cword
  _init_completion -n = || return

  local commands="list info update settings set station-flash check wireless help"
  local globals="--serial --json --transcript --verbose --quiet --wait --virtual --help --version"
  local settings="AutoInformFlags Security.MaxWorkingTemperature Security.CoolingTemperature
    Security.HighCurrentLimit Security.UseForProduction Security.Code Settings.DefaultSpeedSteps
    Settings.EnableRailCom Settings.EnableBitModifyOnLongAddress Settings.KeyStopMode
    Settings.ProgrammingType Settings.WirelessLostMode Settings.WirelessLostTime Settings.ChannelCount
    DCCSettings.StartupResetPackageCount DCCSettings.ContinueResetPackageCount
    DCCSettings.ProgramPackageCount DCCSettings.BitVerifyToOne DCCSettings.ExternalSCDIncrement
    DCCSettings.InternalSCDIncrement DCCSettings.ExternalSCDLimit DCCSettings.InternalSCDLimit
    DCCSettings.ProgrammingSCDLimit"

  case $prev in
    --transcript|--read|--dump-handheld|--dump-station)
      _filedir
      return ;;
    --serial|--wireless-handheld)
      return ;;
  esac

  # The command: the first word that is not an option or an option's value.
  local i command=""
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
      --serial|--transcript|--dump-handheld|--dump-station|--wireless-handheld|--read) ((i++)) ;;
      -*) ;;
      *) command=${words[i]}; break ;;
    esac
  done

  if [[ $cur == -* ]]; then
    local options=$globals
    case $command in
      update) options+=" --same-version --firmware-only --language-table --yes" ;;
      station-flash) options+=" --verify-only --read --yes" ;;
    esac
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
    return
  fi

  case $command in
    "") COMPREPLY=($(compgen -W "$commands" -- "$cur")) ;;
    help) COMPREPLY=($(compgen -W "$commands" -- "$cur")) ;;
    station-flash|check) _filedir '@(hex|HEX|ihx)' ;;
    wireless) [[ $prev == wireless ]] && COMPREPLY=($(compgen -W "list identify version" -- "$cur")) ;;
    set)
      if [[ $cur == *=* ]]; then
        local name=${cur%%=*} values
        case ${name##*.} in
          EnableRailCom|EnableBitModifyOnLongAddress|UseForProduction|BitVerifyToOne) values="true false" ;;
          DefaultSpeedSteps) values="14 28 128" ;;
          KeyStopMode) values="track-power-toggle emergency-stop-toggle" ;;
          ProgrammingType) values="nothing bit-only byte-only both" ;;
          WirelessLostMode) values="track-power-off emergency-stop nothing" ;;
        esac
        COMPREPLY=($(compgen -W "$values" -- "${cur#*=}"))
      else
        COMPREPLY=($(compgen -S = -W "$settings" -- "$cur"))
        compopt -o nospace
      fi ;;
  esac
}
complete -F _plutool plutool
