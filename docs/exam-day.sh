#!/usr/bin/env bash
# The exam-day walk of docs/exam-day.md: a first exam over the HTTP API, from
# the first staff sign-in to the results workbook. Every step is run against
# the server at BASE and stops the walk unless it answers as the page says.
#
#   BASE=http://127.0.0.1:8080 EMAIL=admin@localhost PASSWORD=... docs/exam-day.sh
#
# EMAIL and PASSWORD are the first staff account's (scripts/run prints them
# and keeps them in .local/first-account.txt). With EXAM_DAY_PAGE set, the
# page is written there: its text and commands from this script, its answers
# the ones this run received. Needs curl and jq.
set -euo pipefail
: "${EMAIL:?EMAIL of the first staff account}" "${PASSWORD:?PASSWORD of the first staff account}"
BASE=${BASE:-http://127.0.0.1:8080}
PAGE=${EXAM_DAY_PAGE:-/dev/null}
: >"$PAGE"

# The values kept along the way, shown in the page's answers by name.
KEPT=()
keep() {
  local name=$1 value
  value=$(jq -r "$2" <<<"$A")
  [ -n "$value" ] && [ "$value" != null ] || { echo "exam-day: no $2 in: $A" >&2; exit 1; }
  printf -v "$name" '%s' "$value"
  KEPT+=("$name")
}

# Text of the page (Markdown), from standard input.
page() { cat >>"$PAGE"; echo >>"$PAGE"; }

# An answer as the page shows it: pretty, long lists and large objects cut,
# times of the run as placeholders (kept values get their names at the end).
shown() {
  jq 'walk(if type == "array" and length > 2 then .[:2] + ["…"]
           elif type == "object" and length > 24 then (to_entries[:3] | from_entries) + {"…": "…"}
           else . end)' <<<"$1" |
    sed -E -e 's/[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+(Z|[+-][0-9]{2}:[0-9]{2})/<time>/g' \
    -e "s/\"$TODAY\"/\"<today>\"/g; s/\"$NOW\"/\"<now>\"/g"
}

# The kept values in the page's answers by their names, once all are known.
name_kept() {
  [ "$PAGE" != /dev/null ] || return 0
  local text name
  text=$(cat "$PAGE")
  for name in "${KEPT[@]}"; do
    text=${text//"${!name}"/\$$name}
  done
  printf '%s\n' "$text" >"$PAGE"
}

# Runs the step's command (standard input), writes it and its answer to the
# page and keeps the answer in A; the answer must hold what the jq test in
# $2 (default: the success envelope) asks.
step() {
  local want=${2:-'.code == "00"'} cmd
  cmd=$(cat)
  printf '%s\n\n```sh\n%s\n```\n\n' "$1" "$cmd" >>"$PAGE"
  A=$(eval "$cmd")
  if ! jq -e "$want" >/dev/null 2>&1 <<<"$A"; then
    echo "exam-day: step \"$1\" answered: $A" >&2
    exit 1
  fi
  printf '```json\n%s\n```\n\n' "$(shown "$A")" >>"$PAGE"
}

TODAY=$(date +%Y-%m-%d)
NOW=$(date +%H:%M)

page <<'MD'
# Exam day, step by step

A whole first exam over the HTTP API, as `docs/exam-day.sh` runs it (a test
runs that script against a fresh install on every test run, so every command
below works as written). Replies are the JSON envelope
`{"code","timestamp","message","data"}` with code `"00"` on success; the
full interface is `docs/openapi.json`. The answers shown are from one run,
lists cut after two rows; a value kept for a later step is shown by its
variable name.

The first `scripts/run` installs packages and compiles the whole server:
that takes several minutes before it prints `Listening on ...` (later runs
compile only what changed). Set where the server listens and the first
staff account (`scripts/run` printed it and keeps it in
`.local/first-account.txt`):

```sh
BASE=http://127.0.0.1:8080
EMAIL=admin@localhost
PASSWORD='the printed password'
```

## 1. Staff sign in

Staff send the token of this answer as `Authorization: Bearer ...` with
every later request. The user's `menus` are the action codes of the role
(`EVIL` holds all of them); the sign-in leaves `role` empty,
`GET /api/v1/token/validate` tells it.
MD

step "Sign in as the first staff account:" <<'CMD'
curl -s "$BASE/api/v1/token/generate" -H 'Content-Type: application/json' --data-binary @- <<JSON
{"email": "$EMAIL", "password": "$PASSWORD"}
JSON
CMD
keep STAFF .data.token

page <<'MD'
## 2. Majors, religions and subjects

A participant belongs to a major (`jurusan`) and names a religion (`agama`,
the install brings Islam `ISL`, Kristen `KRI`, Katolik `KAT`, Hindu `HIN`,
Buddha `BUD` and Khonghucu `KHC`). A subject (`matpel`) names the majors it
is taught in and its correctors (staff user ids); `agama_id` is set only for
a religion subject.
MD

step "Add a major:" <<'CMD'
curl -s "$BASE/api/v1/jurusans" -H "Authorization: Bearer $STAFF" --data-binary @- <<JSON
{"kode": "IPA", "name": "Ilmu Pengetahuan Alam"}
JSON
CMD

step "List the majors to learn its id:" <<'CMD'
curl -s "$BASE/api/v1/jurusans-select" -H "Authorization: Bearer $STAFF"
CMD
keep IPA '.data[] | select(.kode == "IPA") | .id'

step "The religions:" <<'CMD'
curl -s "$BASE/api/v1/agamas-select" -H "Authorization: Bearer $STAFF"
CMD
keep ISLAM '.data[] | select(.kode == "ISL") | .id'

step "Add a subject taught in that major:" <<'CMD'
curl -s "$BASE/api/v1/matpels" -H "Authorization: Bearer $STAFF" --data-binary @- <<JSON
{"kode": "FIS", "name": "Fisika", "agama_id": "", "jurusans": ["$IPA"], "correctors": []}
JSON
CMD

step "Its id:" <<'CMD'
curl -s "$BASE/api/v1/matpels" -H "Authorization: Bearer $STAFF"
CMD
keep FISIKA '.data[] | select(.kode == "FIS") | .id'

page <<'MD'
## 3. A question bank and its questions

A bank belongs to a subject. `jumlah` says how many questions of each type a
paper draws and `persen` what share of the score (percent, together 100) the
questions of that type are worth; the sixteen keys are the question types
(see "Question types" below; a bank with a competence scores by its items
instead, see "Scoring"). This bank draws two single-choice questions (25
points each), one multiple-choice (20), one short answer (10) and one essay
(20).
MD

step "Add the bank:" <<'CMD'
curl -s "$BASE/api/v1/banksoals" -H "Authorization: Bearer $STAFF" --data-binary @- <<JSON
{"kode_banksoal": "FIS-UH1", "matpel_id": "$FISIKA", "competence_id": "",
 "jumlah": {"pilihan_ganda": 2, "pilihan_ganda_komplek": 1, "isian_singkat": 1, "esay": 1},
 "persen": {"pilihan_ganda": 50, "pilihan_ganda_komplek": 20, "isian_singkat": 10, "esay": 20}}
JSON
CMD

step "Its id:" <<'CMD'
curl -s "$BASE/api/v1/banksoals?code=FIS-UH1" -H "Authorization: Bearer $STAFF"
CMD
keep BANK '.data.data[0].id'

page <<'MD'
A question is added to a bank with `tipe_soal` and the sub-object of its
type, `tipe_soal_1` for type 1 and so on; texts are HTML. Single choice
(type 1): the options, one or more with `is_correct`:
MD

step "A single-choice question:" <<'CMD'
curl -s "$BASE/api/v1/soals?banksoal_id=$BANK" -H "Authorization: Bearer $STAFF" --data-binary @- <<JSON
{"tipe_soal": 1, "tipe_soal_1": {"question": "<p>Satuan gaya adalah?</p>", "options": [
  {"is_correct": true, "literal": "<p>Newton</p>"}, {"is_correct": false, "literal": "<p>Joule</p>"},
  {"is_correct": false, "literal": "<p>Watt</p>"}]}}
JSON
CMD

step "A second one:" <<'CMD'
curl -s "$BASE/api/v1/soals?banksoal_id=$BANK" -H "Authorization: Bearer $STAFF" --data-binary @- <<JSON
{"tipe_soal": 1, "tipe_soal_1": {"question": "<p>Satuan energi adalah?</p>", "options": [
  {"is_correct": true, "literal": "<p>Joule</p>"}, {"is_correct": false, "literal": "<p>Pascal</p>"}]}}
JSON
CMD

page <<'MD'
Multiple choice (type 4): the same options in `tipe_soal_4`, every right one
marked. Choosing exactly the right ones earns full marks; with
`absolute_eval` false (also when left out) choosing only right ones earns
their share (one of two: half), and any wrong one earns nothing. "Scoring"
below has the rule of every type.
MD

step "A multiple-choice question:" <<'CMD'
curl -s "$BASE/api/v1/soals?banksoal_id=$BANK" -H "Authorization: Bearer $STAFF" --data-binary @- <<JSON
{"tipe_soal": 4, "tipe_soal_4": {"question": "<p>Besaran vektor adalah?</p>", "options": [
  {"is_correct": true, "literal": "<p>Gaya</p>"}, {"is_correct": true, "literal": "<p>Kecepatan</p>"},
  {"is_correct": false, "literal": "<p>Massa</p>"}]}}
JSON
CMD

page <<'MD'
Short answer (type 6): the accepted answers. The typed answer and each
accepted one are compared with white space cut from their ends;
`case_sensitive` false also ignores letter case.
MD

step "A short-answer question:" <<'CMD'
curl -s "$BASE/api/v1/soals?banksoal_id=$BANK" -H "Authorization: Bearer $STAFF" --data-binary @- <<JSON
{"tipe_soal": 6, "tipe_soal_6": {"question": "<p>Lambang satuan daya?</p>",
 "case_sensitive": false, "answers": ["W", "watt"]}}
JSON
CMD

page <<'MD'
Essay (type 2): a reference answer for the correctors; staff give the points
(step 8). `paper_answer` true has it written on a paper sheet instead.
MD

step "An essay question:" <<'CMD'
curl -s "$BASE/api/v1/soals?banksoal_id=$BANK" -H "Authorization: Bearer $STAFF" --data-binary @- <<JSON
{"tipe_soal": 2, "tipe_soal_2": {"question": "<p>Jelaskan hukum Newton pertama.</p>",
 "reference": "<p>Benda diam tetap diam, benda bergerak tetap bergerak lurus beraturan.</p>",
 "paper_answer": false}}
JSON
CMD

step "The bank's questions:" <<'CMD'
curl -s "$BASE/api/v1/soals?banksoal_id=$BANK" -H "Authorization: Bearer $STAFF"
CMD

page <<'MD'
## 4. Participants and groups

A participant has an exam number (`no_ujian`), a password, a session
(`sesi`), a major and a religion; `status` 1 is active, 0 blocked (a blocked
participant cannot sign in). Many participants at once come from a workbook
(`POST /api/v1/pesertas-master`, see "Workbooks" below).
MD

step "Add a participant:" <<'CMD'
curl -s "$BASE/api/v1/pesertas" -H "Authorization: Bearer $STAFF" --data-binary @- <<JSON
{"sesi": 1, "no_ujian": "UH-001", "nama": "Aisyah", "password": "mawar-17",
 "jurusan_id": "$IPA", "agama_id": "$ISLAM", "status": 1}
JSON
CMD

step "Add a group (a class):" <<'CMD'
curl -s "$BASE/api/v1/groups" -H "Authorization: Bearer $STAFF" --data-binary @- <<JSON
{"name": "X IPA 1"}
JSON
CMD

step "Its id:" <<'CMD'
curl -s "$BASE/api/v1/groups-select" -H "Authorization: Bearer $STAFF"
CMD
keep GROUP '.data[] | select(.name == "X IPA 1") | .id'

step "Put the participant into it by exam number:" <<'CMD'
curl -s "$BASE/api/v1/group-members" -H "Authorization: Bearer $STAFF" --data-binary @- <<JSON
{"group_id": "$GROUP", "no_ujian": ["UH-001"]}
JSON
CMD

page <<'MD'
## 5. The schedule and today's token

An event is the exam period the schedules belong to. A schedule (`jadwal`)
holds a bank on a day (`tanggal`, `YYYY-MM-DD`) from a time (`waktu`,
`HH:MM`, server local time) for `lama` minutes; `participant` `"CP"` lets
every participant take it, `"SP"` only those on its list
(`/api/v1/jadwals-peserta`); `group_id` narrows it to groups. With
`setting.token` a participant needs today's exam token to enter. A new
schedule is inactive: status 1 makes it active.
MD

step "Add an event:" <<'CMD'
curl -s "$BASE/api/v1/events" -H "Authorization: Bearer $STAFF" --data-binary @- <<JSON
{"name": "Ulangan Harian Semester 1"}
JSON
CMD

step "Its id:" <<'CMD'
curl -s "$BASE/api/v1/events-select" -H "Authorization: Bearer $STAFF"
CMD
keep EVENT '.data[0].id'

step "Add today's schedule, starting now, 60 minutes long:" <<'CMD'
curl -s "$BASE/api/v1/jadwals" -H "Authorization: Bearer $STAFF" --data-binary @- <<JSON
{"alias": "Ulangan Fisika", "participant": "CP", "banksoal_id": ["$BANK"], "event_id": "$EVENT",
 "group_id": ["$GROUP"], "lama": 60, "min_test": 0, "tanggal": "$(date +%Y-%m-%d)",
 "waktu": "$(date +%H:%M)", "setting": {"token": true, "acak_soal": false, "acak_opsi": false}}
JSON
CMD

step "Its id:" <<'CMD'
curl -s "$BASE/api/v1/jadwals" -H "Authorization: Bearer $STAFF"
CMD
keep JADWAL '.data[] | select(.alias == "Ulangan Fisika") | .id'

page <<'MD'
Participants sit an exam in sessions (`sesi`). A schedule of an event takes
its participants' sessions from its session plan; the participants' own
sessions are copied in with one call (the plan can also be set per
participant, `POST /api/v1/sesi-schedules`, or from a workbook).
MD

step "Give the schedule the participants' own sessions:" <<'CMD'
curl -s -X POST "$BASE/api/v1/sesi-schedules/copy-default?jadwal_id=$JADWAL" -H "Authorization: Bearer $STAFF"
CMD

step "Make it active:" <<'CMD'
curl -s "$BASE/api/v1/jadwals/$JADWAL/status" -H "Authorization: Bearer $STAFF" --data-binary @- <<JSON
{"status": 1}
JSON
CMD

step "Make today's exam token:" <<'CMD'
curl -s -X POST "$BASE/api/v1/tokens" -H "Authorization: Bearer $STAFF"
CMD

step "Read it, to announce it in the room:" <<'CMD'
curl -s "$BASE/api/v1/tokens" -H "Authorization: Bearer $STAFF"
CMD
keep EXAM_TOKEN '.data[0].token'

page <<'MD'
## 6. The participant takes the exam

A participant signs in on a registered device. The exam browser registers
its device itself; a web page registers with `device_name` `"web"`. The
order is then fixed: enroll (with the token) → inquiry → start → delta (the
paper, read again every few seconds: it carries the time left) → submit per
answer → finish.
MD

step "Register the device:" <<'CMD'
curl -s "$BASE/api/v1/zux-browser/devices" --data-binary @- <<JSON
{"device_id": "lab-1-pc-07", "device_os": "Linux", "device_name": "web"}
JSON
CMD

step "Sign in as the participant on it:" <<'CMD'
curl -s "$BASE/api/v1/token-peserta/generate" -A 'Mozilla/5.0 (X11; Linux x86_64)' --data-binary @- <<JSON
{"no_ujian": "UH-001", "password": "mawar-17", "device_id": "lab-1-pc-07"}
JSON
CMD
keep STUDENT .data.token

step "Today's schedules of the participant:" <<'CMD'
curl -s "$BASE/api/v1/ujian-peserta/jadwal" -H "Authorization: Bearer $STUDENT"
CMD

step "Enter the schedule with the token:" <<'CMD'
curl -s "$BASE/api/v1/ujian-peserta/enroll" -H "Authorization: Bearer $STUDENT" --data-binary @- <<JSON
{"jadwal_id": "$JADWAL", "token": "$EXAM_TOKEN"}
JSON
CMD

step "The entered exam (can_start tells whether it may start):" '.data.can_start == true' <<'CMD'
curl -s "$BASE/api/v1/ujian-peserta/inquiry" -H "Authorization: Bearer $STUDENT"
CMD

page <<'MD'
Start only after an inquiry that answered `can_start` true: it is the
inquiry that tells the server which attempt to start (without one, start
answers "Entry not found").
MD

step "Start it:" <<'CMD'
curl -s "$BASE/api/v1/ujian-peserta/start" -H "Authorization: Bearer $STUDENT"
CMD

page <<'MD'
The paper: `detail.sisa_waktu` is the time left in seconds; each answer slot
has its `id`, the stored answer `jawab` and the `question` with its
`tipe_soal` and its options in `qanswers`.
MD

step "Read the paper:" '.data.answers | length == 5' <<'CMD'
curl -s "$BASE/api/v1/ujian-peserta/delta" -H "Authorization: Bearer $STUDENT"
CMD
PAPER=$A
slot() { jq -r --arg t "$1" --arg q "$2" \
  '.data.answers[] | select(.question.tipe_soal == ($t | tonumber) and (.question.question | contains($q))) | .id' \
  <<<"$PAPER"; }
option() { jq -r --arg s "$1" --arg o "$2" \
  '.data.answers[] | select(.id == $s) | .question.qanswers[] | select(.text_jawaban | contains($o)) | .id' \
  <<<"$PAPER"; }
A=$PAPER
SLOT_GAYA=$(slot 1 "gaya") OPT_NEWTON=$(option "$(slot 1 gaya)" Newton)
SLOT_ENERGI=$(slot 1 "energi") OPT_JOULE=$(option "$(slot 1 energi)" Joule)
SLOT_VEKTOR=$(slot 4 "vektor") OPT_GAYA=$(option "$(slot 4 vektor)" Gaya)
OPT_KECEPATAN=$(option "$(slot 4 vektor)" Kecepatan)
SLOT_DAYA=$(slot 6 "daya") SLOT_ESAY=$(slot 2 "Newton")
KEPT+=(SLOT_GAYA OPT_NEWTON SLOT_ENERGI OPT_JOULE SLOT_VEKTOR OPT_GAYA OPT_KECEPATAN SLOT_DAYA SLOT_ESAY)

page <<'MD'
How an answer is written: `jawab` is always sent as a text, for some
types the JSON text of a list or object (the paper gives it back decoded):
single choice, the chosen option's id; multiple choice, a JSON list of the
chosen ids; short answer, the typed text; essay, a JSON object with the
typed `text` and its uploaded `images`. The other types are listed under
"Question types" below. A slot that is never answered scores nothing.
MD

step "Answer the first question (the option's id):" <<'CMD'
curl -s "$BASE/api/v1/ujian-peserta/submit" -H "Authorization: Bearer $STUDENT" --data-binary @- <<JSON
{"id": "$SLOT_GAYA", "jawab": "$OPT_NEWTON"}
JSON
CMD

step "The second:" <<'CMD'
curl -s "$BASE/api/v1/ujian-peserta/submit" -H "Authorization: Bearer $STUDENT" --data-binary @- <<JSON
{"id": "$SLOT_ENERGI", "jawab": "$OPT_JOULE"}
JSON
CMD

step "The multiple-choice one (a JSON list of ids, as text):" <<'CMD'
curl -s "$BASE/api/v1/ujian-peserta/submit" -H "Authorization: Bearer $STUDENT" --data-binary @- <<JSON
{"id": "$SLOT_VEKTOR", "jawab": "[\"$OPT_GAYA\",\"$OPT_KECEPATAN\"]"}
JSON
CMD

step "The short answer:" <<'CMD'
curl -s "$BASE/api/v1/ujian-peserta/submit" -H "Authorization: Bearer $STUDENT" --data-binary @- <<JSON
{"id": "$SLOT_DAYA", "jawab": "watt"}
JSON
CMD

step "The essay:" <<'CMD'
curl -s "$BASE/api/v1/ujian-peserta/submit" -H "Authorization: Bearer $STUDENT" --data-binary @- <<JSON
{"id": "$SLOT_ESAY", "jawab": "{\"text\":\"Benda tetap diam atau bergerak lurus beraturan bila tidak ada gaya.\",\"images\":[]}"}
JSON
CMD

step "Mark a slot as doubtful or not (ragu):" <<'CMD'
curl -s "$BASE/api/v1/ujian-peserta/ragu" -H "Authorization: Bearer $STUDENT" --data-binary @- <<JSON
{"id": "$SLOT_ESAY", "ragu": false}
JSON
CMD

step "Finish; the attempt is scored:" <<'CMD'
curl -s -X POST "$BASE/api/v1/ujian-peserta/finish" -H "Authorization: Bearer $STUDENT"
CMD

page <<'MD'
## 7. Supervision

While the exam runs, staff see the attempts of the schedule (`status` of
each) and may reset or finish them (`/api/v1/siswa-ujians-reset`,
`/api/v1/siswa-ujians-finish`). Live supervision is the websocket of
`docs/openapi.json` (`/ws/message`, on with `SERVER_WS_ACTIVE`).
MD

step "The schedule's attempts:" <<'CMD'
curl -s "$BASE/api/v1/siswa-ujians?jadwal_id=$JADWAL" -H "Authorization: Bearer $STAFF"
CMD

page <<'MD'
## 8. Correcting the essay

The banks with essay answers waiting, then the answers of one. A
correction sends the `id` of an answer in that list (the participant's
answer slot, the id their paper showed) and `point`, the share of the
question's weight from 0 to 1 (0.8 of 20 points is 16); each answer is
corrected once.
MD

step "Banks with answers to correct:" <<'CMD'
curl -s "$BASE/api/v1/evaluations" -H "Authorization: Bearer $STAFF"
CMD

step "The bank's essay answers:" <<'CMD'
curl -s "$BASE/api/v1/evaluations/$BANK?qt=2" -H "Authorization: Bearer $STAFF"
CMD
keep ANSWER '.data.data[0].id'

step "Give the essay 0.8 of its points:" <<'CMD'
curl -s "$BASE/api/v1/evaluations" -H "Authorization: Bearer $STAFF" --data-binary @- <<JSON
{"id": "$ANSWER", "point": 0.8}
JSON
CMD

page <<'MD'
## 9. Results and the workbook

A result row has the participant, the bank, `check_point` (the score) and,
per question type NN, `codeNN_correct`, `codeNN_wrong`, `codeNN_point` and
`codeNN_void`. The workbook route writes an Excel file and answers its
address under `/wormhole`; `excel_type` picks the layout: "1" the points of
every answer, "2" the chosen options' labels against the key, "3" the points
per competence item.
MD

step "The schedule's results (96: all automatic answers right, the essay 16 of 20):" \
  '.data.data[0].check_point == 96' <<'CMD'
curl -s "$BASE/api/v1/hasil-ujians?jadwal_id=$JADWAL" -H "Authorization: Bearer $STAFF"
CMD

step "The results workbook:" <<'CMD'
curl -s "$BASE/api/v1/hasil-ujians/excel?jadwal_id=$JADWAL&excel_type=1" -H "Authorization: Bearer $STAFF"
CMD
keep WORKBOOK .data

printf 'Download it:\n\n```sh\ncurl -s -o hasil.xlsx "$WORKBOOK"\n```\n\n' >>"$PAGE"
curl -sf -o /dev/null "$WORKBOOK" || { echo "exam-day: the workbook $WORKBOOK is not served" >&2; exit 1; }

page <<'MD'
The participant sees their own results too
(`GET /api/v1/ujian-peserta/result`), but only of schedules with
`view_result` true; this one has false. They sign out with
`POST /api/v1/token-peserta/revoke` and a JSON body, `{}` or the logout
`code` (see "The participant's routes" below).
MD

cat "$(dirname "$0")/exam-day-reference.md" >>"$PAGE"
name_kept
echo "exam-day: the walk ran through"
