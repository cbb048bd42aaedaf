#!/usr/bin/env bash
# A Firebird server for a team: installs Debian's Firebird 3 server, starts it (also where no
# service manager runs, as in a container), sets the SYSDBA password, creates the demo databases
# where the server may open them and writes a configuration file whose locations point at the
# server. Run as root; a second run finds the running server and what it made before.
#
#   QZ_DB_PASSWORD  the SYSDBA password; without it one is made on the first run and kept in
#                   /etc/mainqz/sysdba.password, which only root can read
#   QZ_SERVER_DATA  folder of the databases (default /var/lib/firebird/3.0/data/mainqz)
#   QZ_SERVER_INI   the configuration file to write (default /etc/mainqz/mainqz.ini)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

fail() {
  echo "server.sh: $*" >&2
  exit 1
}
[[ $(id -u) -eq 0 ]] || fail "запустите от имени root"

password_file=/etc/mainqz/sysdba.password
data=${QZ_SERVER_DATA:-/var/lib/firebird/3.0/data/mainqz}
ini=${QZ_SERVER_INI:-/etc/mainqz/mainqz.ini}
conf=/etc/firebird/3.0/firebird.conf
# The SYSDBA password is never passed on a command line, where other users could read it.
unset ISC_USER ISC_PASSWORD

"$top/scripts/install-deps.sh"
[[ -x /usr/sbin/fbguard && -f $conf ]] || fail "сервер Firebird 3 не установлен (пакет firebird3.0-server)"
id firebird >/dev/null 2>&1 || fail "нет пользователя firebird, которого создаёт пакет firebird3.0-server"

# The last active setting of firebird.conf, or nothing.
setting() {
  sed -nE "s/^[[:space:]]*$1[[:space:]]*=[[:space:]]*([^#]*[^#[:space:]])?[[:space:]]*(#.*)?\$/\\1/p" "$conf" | tail -n1
}
port=$(setting RemoteServicePort)
port=${port:-3050}
[[ $port =~ ^[0-9]+$ ]] || fail "RemoteServicePort в $conf не число: $port"

# The server opens only files that DatabaseAccess allows.
access=$(setting DatabaseAccess)
case ${access,,} in
  "" | full) ;;
  restrict*)
    allowed=0
    IFS=';' read -ra dirs <<<"${access#*[[:space:]]}"
    for d in "${dirs[@]}"; do
      d=$(echo "$d" | xargs)
      [[ -n $d && ($data == "$d" || $data == "${d%/}"/*) ]] && allowed=1
    done
    ((allowed)) || fail "DatabaseAccess в $conf не пускает сервер в $data: добавьте эту папку или задайте QZ_SERVER_DATA"
    ;;
  *) fail "DatabaseAccess = $access в $conf не пускает сервер к файлам баз: задайте Full или Restrict с папкой $data" ;;
esac

# Someone listens on the server's port (any address): /proc needs no extra package.
listening() {
  local hex
  hex=$(printf '%04X' "$port")
  awk -v p=":$hex" '$4 == "0A" && substr($2, length($2) - 4) == p { found = 1 } END { exit !found }' \
    /proc/net/tcp /proc/net/tcp6 2>/dev/null
}

wait_listening() {
  for _ in $(seq 1 150); do
    if listening; then return 0; fi
    sleep 0.2
  done
  return 1
}

systemd_runs() { [[ -d /run/systemd/system ]]; }

start_server() {
  # The server runs as firebird: lock files and the log that root's embedded programs made
  # before the package existed must be its own.
  install -d -o firebird -g firebird -m 0770 /tmp/firebird /run/firebird3.0
  chown -R firebird:firebird /tmp/firebird
  if [[ -e /var/log/firebird/firebird3.0.log ]]; then chown firebird:firebird /var/log/firebird/firebird3.0.log; fi
  if systemd_runs; then
    systemctl enable --now firebird3.0 >/dev/null
  else
    # No service manager (a container): the guard is started detached from this script; it
    # starts the server and restarts it if it fails.
    setsid start-stop-daemon --start --quiet --chuid firebird:firebird --exec /usr/sbin/fbguard -- \
      -daemon -forever -pidfile /run/firebird3.0/firebird.pid </dev/null >/dev/null 2>&1
  fi
  wait_listening || fail "сервер Firebird не начал слушать порт $port; см. /var/log/firebird/firebird3.0.log"
}

stop_server() {
  if systemd_runs; then
    systemctl stop firebird3.0
  else
    # Only the machine's server: it runs as firebird (the tests' servers run as their user).
    start-stop-daemon --stop --quiet --oknodo --retry 10 --user firebird --exec /usr/sbin/fbguard
    start-stop-daemon --stop --quiet --oknodo --retry 15 --user firebird --exec /usr/sbin/firebird
  fi
  for _ in $(seq 1 100); do
    if ! listening; then return 0; fi
    sleep 0.2
  done
  fail "порт $port занят, но не сервером Firebird этого компьютера: остановите того, кто его слушает"
}

# The password: the caller's, the one kept from an earlier run, or a new one.
generated=0
if [[ -n ${QZ_DB_PASSWORD:-} ]]; then
  password=$QZ_DB_PASSWORD
  if [[ -e $password_file && $(<"$password_file") != "$password" ]]; then
    rm -f "$password_file"
    echo "Пароль SYSDBA задан через QZ_DB_PASSWORD; прежний файл $password_file удалён."
  fi
elif [[ -s $password_file ]]; then
  password=$(<"$password_file")
  generated=1
elif [[ -e $ini ]]; then
  fail "пароль SYSDBA был задан через QZ_DB_PASSWORD: задайте его снова (QZ_DB_PASSWORD=... $0)"
else
  password=$(tr -dc 'A-Za-z0-9' </dev/urandom | head -c 20 || true)
  install -d -m 0755 "$(dirname "$password_file")"
  (
    umask 077
    printf '%s\n' "$password" >"$password_file"
  )
  chmod 600 "$password_file"
  generated=1
fi

password_works() {
  ISC_USER=SYSDBA ISC_PASSWORD=$password fbsvcmgr "localhost/$port:service_mgr" info_server_version >/dev/null 2>&1
}

# Changes SYSDBA in the security database through the embedded engine: the server must not run.
set_password() {
  printf "create or alter user SYSDBA password '%s' using plugin Srp;\ncommit;\n" "${password//\'/\'\'}" |
    isql-fb -q -b -user SYSDBA security.db >/dev/null ||
    fail "пароль SYSDBA не записан в базу пользователей сервера"
}

if listening; then
  if ! password_works; then
    echo "Сервер Firebird на порту $port не принимает пароль SYSDBA: он перезапускается с новым паролем."
    stop_server
    set_password
    start_server
  fi
else
  set_password
  start_server
fi
password_works || fail "сервер Firebird на порту $port не принимает пароль SYSDBA"

if [[ ! -x $top/build/bin/mainqz || ! -e $top/build/bin/libqorla.so ]]; then "$top/scripts/build.sh"; fi

# The demo databases, made by the host program through the embedded engine, then given to the
# server's user; existing ones are left as they are.
install -d -o firebird -g firebird -m 0770 "$data"
"$top/build/bin/mainqz" --data "$data" --init-demo
chown firebird:firebird "$data"/payroll.fdb "$data"/system.fdb "$data"/personnel.fdb
chmod 0660 "$data"/payroll.fdb "$data"/system.fdb "$data"/personnel.fdb

install -d -m 0755 "$(dirname "$ini")"
cat >"$ini" <<EOF
; The databases on the Firebird server of this computer (written by scripts/server.sh).
; The password is not kept here: the program reads it from the environment variable QZ_DB_PASSWORD.
[Databases]
Payroll=localhost/$port:$data/payroll.fdb
System=localhost/$port:$data/system.fdb
Personnel=localhost/$port:$data/personnel.fdb
[Connection]
User=SYSDBA
ConnectTimeout=15
EOF
chmod 0644 "$ini"

# The host program through the server, as a clerk's computer would reach it.
QZ_DB_PASSWORD=$password "$top/build/bin/mainqz" --config "$ini" --command CTRLVERDLL >/dev/null ||
  fail "программа не открыла базы через сервер (файл настроек $ini)"

echo "Сервер Firebird работает: localhost/$port, базы в $data."
echo "Файл настроек: $ini (пароля в нём нет: программа берёт его из переменной QZ_DB_PASSWORD)."
if ((generated)); then
  echo "Пароль SYSDBA: в файле $password_file (читает только root)."
  echo "Проверка:"
  echo "  QZ_DB_PASSWORD=\"\$(cat $password_file)\" $top/build/bin/mainqz --config $ini --command CTRLVERDLL"
else
  echo "Пароль SYSDBA: тот, что задан в QZ_DB_PASSWORD. Проверка:"
  echo "  QZ_DB_PASSWORD=... $top/build/bin/mainqz --config $ini --command CTRLVERDLL"
fi
if [[ $(setting RemoteBindAddress) =~ ^(localhost|127\.) ]]; then
  echo "Сервер слушает только этот компьютер. Для других уберите RemoteBindAddress из $conf и"
  echo "перезапустите сервер; в их файлах настроек вместо localhost укажите имя этого компьютера."
fi
