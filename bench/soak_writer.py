#!/usr/bin/env python3
"""The game as the soaks play it (bench/soak.sh, bench/soak_window.sh).

Every 4-10 s it saves SavedVariables with a new staged roster edit,
carrying along its edits the data file does not show yet; 30 % of the saves
are made in place (truncated, then written in two pieces), and now and then
the officer logs out and back in (the next session keeps only what the file
then holds). Each look at the data file and at SavedVariables checks that it
is whole. At the end it writes what it staged, save by save, to OUT.

Usage: soak_writer.py SAVEDVARIABLES DATA_FILE SECONDS SEED OUT
"""
import json, os, random, re, sys, time
sv, data, seconds, seed, out = sys.argv[1], sys.argv[2], float(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
rng = random.Random(seed)
end = time.time() + seconds

def lua_string(text):
    return '"' + text.replace('\\', '\\\\').replace('"', '\\"') + '"'

def read(path):
    try:
        with open(path, 'rb') as f:
            return f.read().decode('utf-8', 'replace')
    except OSError:
        return None

def sv_whole(text):
    return text.startswith('KorvaneGuildToolDB = {\n') and text.endswith('\n}\n')

def staged_in(text):
    m = re.search(r'\["pushRequestJson"\] = "((?:\\.|[^"\\])*)"', text or '')
    if not m:
        return set()
    try:
        request = json.loads(re.sub(r'\\(.)', r'\1', m.group(1)))
    except ValueError:
        return set()
    return {int(p['name'][4:]) for p in request.get('players', []) if p.get('name', '').startswith('Soak')}

pending, staged, writes = [], [], []
next_edit, relogin = 1, False
stats = {'data_reads': 0, 'data_torn': 0, 'sv_reads': 0, 'sv_torn': 0, 'in_place': 0, 'relogins': 0}
revision = 42
while time.time() < end:
    time.sleep(rng.uniform(4, 10))
    text = read(data)
    if text is not None:
        stats['data_reads'] += 1
        if not (text.endswith('}\n') and 'KorvaneGuildToolDB_Guild = {' in text):
            stats['data_torn'] += 1
        else:
            shown = {int(n) for n in re.findall(r'name = "Soak(\d+)"', text)}
            pending = [e for e in pending if e not in shown]
            m = re.search(r'revision = (\d+)', text)
            if m:
                revision = int(m.group(1))
    current = read(sv) or ''
    stats['sv_reads'] += 1
    if not sv_whole(current):
        stats['sv_torn'] += 1
    if relogin:
        # A new session starts from the file: edits blanked from it are gone from the game.
        kept = staged_in(current)
        pending = [e for e in pending if e in kept]
        relogin = False
        stats['relogins'] += 1
    pending.append(next_edit)
    staged.append(next_edit)
    next_edit += 1
    write = len(writes) + 1
    request = {'guild': 'Alpha', 'realm': 'Silvermoon', 'base_revision': revision, 'updated_by': 'Soak',
               'soak_write': write,
               'players': [{'name': 'Soak%d' % e, 'primaryRole': 'dps', 'status': 'core',
                            'notes': 'edit %d' % e} for e in pending],
               'deleted': []}
    body = ('KorvaneGuildToolDB = {\n'
            '\t["settings"] = {\n\t\t["scale"] = 1,\n\t},\n'
            '\t["pushRequestJson"] = ' + lua_string(json.dumps(request, separators=(',', ':'))) + ',\n'
            '\t["lastScan"] = %d,\n}\n' % int(time.time())).encode()
    if rng.random() < 0.3:
        stats['in_place'] += 1
        with open(sv, 'r+b') as f:
            f.truncate(0)
            half = len(body) // 2
            f.write(body[:half])
            f.flush()
            time.sleep(0.02)
            f.write(body[half:])
    else:
        tmp = sv + '.game-tmp'
        with open(tmp, 'wb') as f:
            f.write(body)
        os.replace(tmp, sv)
    writes.append({'write': write, 'edits': list(pending)})
    if rng.random() < 0.15:
        relogin = True  # the officer logs out after this save
text = read(sv) or ''
stats['sv_reads'] += 1
if not sv_whole(text):
    stats['sv_torn'] += 1
with open(out, 'w') as f:
    json.dump({'staged': staged, 'writes': writes, 'stats': stats, 'last_pending': pending}, f)
