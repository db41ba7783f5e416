#!/usr/bin/env python3
"""Generates the category classifier's built-in word lists and decision trees.

Run by hand; the outputs are checked in:
  engines/categoryclassifier/classifier_words.cpp   the four vocabularies and the stop words
  engines/categoryclassifier/classifier_trees.cpp   the four packed node tables

The rules that produced the lists and the trees are written in
engines/categoryclassifier/classifier_data.md; this script is their only
implementation. It checks every size, length, order and tree shape the
classifier is bound to before it writes anything, and fails otherwise.
"""

import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "engines", "categoryclassifier")

ZW = "\u200c"  # zero-width non-joiner


def cyr(word, letters):
    """word with the Latin letters named in `letters` replaced by their
    Cyrillic look-alikes."""
    look = {"a": "\u0430", "c": "\u0441", "e": "\u0435", "i": "\u0456", "o": "\u043e", "p": "\u0440",
            "k": "\u043a", "m": "\u043c", "n": "\u043f", "x": "\u0445", "y": "\u0443"}
    return "".join(look[ch] if ch in letters else ch for ch in word)


def words(text):
    return text.split()


# ---- Vocabularies ----------------------------------------------------------
# Each vocabulary holds the cue words of its category (with the disguised
# forms spam uses to slip past word filters) and the ordinary words of
# business and personal mail that its tree tests against.

DATING_CUES = words("""
able abusix account adorable affection alone attractive babe baby beautiful beauty beziehung blonde
boyfriend brunette charming chat chatten cherish companion couple cute darling date dates dating
desire dream dreams eyes fall feelings female flirt flirten foreign freundin friendship galinal984t
girl girlfriend girls handsome happiness happy heart honey hot hug husband isabelle0ub kiss kisses
konversationserfahrung lady ladies liebe lonely love loved lovely loving marriage married marry
match meet meeting mature photo photos pictures partner partnervermittlung passion pretty princess
profile relationship romance romantic russian sexy single singles smile soulmate sweet sweetheart
tender ukraine ukrainian woman women wife yoou youu zuerst
frau mann treffen kennenlernen sehnsucht zärtlich zärtlichkeit küssen träume schöne schön süße
spaß gefühle glück grüße heiß mädchen männer größe ehefrau kuss weiß natürlich überraschung
man men lonesome waiting waiting4u wanna write letter letters answer reply age years old tall
slim body figure hair blue green brown nice kind gentle caring serious honest faithful loyal
family children kids future together forever soul mate destiny wish wishes hope hoping alone1
darling2 sweet4you hugs xoxo babygirl cutie admirer secret admire crush adventure travel visit
visa ticket city country abroad distance video2 webcam camera call phone number whatsapp telegram
skype viber instagram facebook
ehe heiraten verliebt verlieben liebevoll zusammen partnerin partnersuche suche suchen single2 treue ehrlich
zuverlässig romantisch zärtliche küsse umarmung wärme nähe vertrauen ernsthafte bekanntschaft
bekanntschaften schatz mausi kontaktanzeige dating4u singlebörse flirtchat einsam einsamkeit träumen
""")

DATING_ORDINARY = words("""
federation mime invoice order shipping delivery payment report meeting schedule agenda project
team client customer service support update newsletter unsubscribe subscription account2 password
security login bank transfer statement tax office document attached attachment file download
install software version release server network database backup error problem issue ticket2
request quote price product products offer discount sale store shop cart checkout receipt
confirm confirmation registration register member members membership policy privacy terms
conditions copyright rights reserved company business market marketing sales manager director
department employee staff salary contract agreement legal law court invoice2 budget finance
financial quarter annual results revenue growth conference webinar training course lesson school
university student students exam research science data analysis system systems technical
development developer code program application applications website online internet email mail
message messages inbox folder calendar reminder appointment doctor hospital insurance
weather traffic parking lease rent apartment landlord utility utilities bill bills plumber repair
warranty refund return returns exchange tracking package parcel courier carrier invoice3 deadline
minutes notes summary draft review approval approved pending
""")

EXTORTION_CUES = words("""
1st 48h bitcoin btc hacker hacked hacking video videos camera webcam kamera malware virus trojan
spyware device devices password passwords contacts friends colleagues relatives record recorded
recording porn p0rnographic pornographic adult masturbating masturbate screen screenshot
wallet address payment pay paid transfer amount usd dollars euro hours deadline timer countdown
expose exposed reveal release secret secrets shame humiliation embarrassing dirty ransom
blackmail threat police evidence proof access accessed control controlled remote operating
system infected install installed browser browsing history sites website visited visiting
seite zahlung überweisung geräte gerät bitcoins kopie kontakte videoaufnahme aufgenommen
stunden frist passwort zugriff schwarze peinlich veröffentlichen löschen
often hesitate mind understand aware notice note careful silent nobody anyone ignore warning
warn final last chance decide decision choice option choose
spy spying keylogger rat exploit vulnerability router firmware cookies credentials leaked leak
dark darknet web anonymous untraceable crypto cryptocurrency exchange coinbase binance
instructions copy paste tracking
sender spoofed spoofing sent account opened letter notification
automatically destroyed delete deleted permanently forget promise guarantee honest deal
""") + [
    "1h8pz4qrnmt5fwjk2d7vbx3c9lgsey6aqo",  # a lower-cased bitcoin address
    "bit" + ZW + "coin", "b" + ZW + "itcoin", "bitc" + ZW + "oin",
    ZW.join("bitcoin"), ZW + "bitcoin",
    cyr("bitcoin", "o"), cyr("bitcoin", "ci"), cyr("bitcoin", "co"), cyr("bitcoin", "cio"),
    cyr("video", "o"), cyr("video", "ie"), cyr("video", "eo"),
    cyr("kamera", "a"), cyr("kamera", "ke"), cyr("kamera", "kmea"),
    cyr("malware", "a"), cyr("malware", "e"), cyr("malware", "ae"),
    cyr("can", "c"), cyr("can", "a"), cyr("can", "ca"),
]

EXTORTION_ORDINARY = words("""
invoice order shipping delivery report meeting schedule agenda project team client customer
service support update newsletter unsubscribe subscription statement tax office document
attached attachment file download software version server network database backup error
problem issue request quote price product products offer discount sale store shop cart checkout
receipt confirm confirmation registration register member members membership policy privacy
terms conditions copyright reserved company business market marketing sales manager director
department employee staff salary contract agreement budget finance financial quarter annual
results revenue growth conference webinar training course lesson school university student
students research science data analysis technical development developer code program
application applications online internet email mail inbox folder calendar reminder appointment
doctor hospital insurance regards thanks thank kind best wishes weekend holiday family lunch
dinner coffee tomorrow today yesterday week month year monday tuesday wednesday thursday friday
saturday sunday january february march april june july august september october november
december morning afternoon evening call phone number office2 room building address2 street city
country travel flight hotel booking reservation ticket event events photo photos picture
album share shared comment comments post posts blog news article articles read reading
weather traffic parking lease rent apartment landlord utility bill bills plumber repair warranty
refund return returns package parcel courier carrier minutes notes summary draft review
""")

PHARMA_CUES = words("""
48h acid activ8 antibiotics antidepressants erectile dysfunction c1alis cialis lev1tra levitra
v1agra viagra p1nk sildenafil tadalafil vardenafil generic generics pharmacy pharmacies
pharmaceutical pills pill tablets tablet capsules dose dosage prescription prescriptions
medication medications medicine medicines drug drugs drugstore canadian canada rxmeds meds
health healthy cure treatment treat therapy pain relief weight loss lose diet slim fat burn
burner muscle testosterone hormone enlargement enlarge male performance stamina potency libido
impotence sexual erection erections hard harder longer lasting bigger satisfaction orgasm
anxiety depression sleep insomnia xanax valium tramadol ambien soma phentermine adipex
oxycodone hydrocodone codeine amoxicillin doxycycline ciprofloxacin azithromycin propecia
finasteride hair loss2 baldness acne skin wrinkles aging antiaging vitamins supplement
supplements herbal natural organic formula clinically proven approved fda safe secure
discreet discrete packaging worldwide shipping express delivery overnight cheap cheapest
lowest prices price discount save savings offer order orders buy purchase bonus free trial
quality brand branded original genuine 2018 580
pharmacist physician doctors consultation coupon
coupons refill refills mastercard visa amex paypal accepted money back guarantee satisfaction2
weightloss appetite suppressant fatburner keto detox cleanse boost booster enhancer enhancement
pump penis size inches growth2 blood pressure cholesterol diabetes insulin asthma inhaler
allergy
""") + [cyr("can", "can"), "pfizer", "lilly", "bayer", "cheapmeds", "rx4u", "meds24", "pharma"]

PHARMA_ORDINARY = words("""
email bitcoin send sent invoice report meeting schedule agenda project team client customer
service support update newsletter unsubscribe subscription statement tax office document
attached attachment file download software version server network database backup error
problem issue request quote product products store shop cart receipt confirm confirmation
registration register member members membership policy privacy terms conditions copyright
reserved company business market marketing sales manager director department employee staff
salary contract agreement budget finance financial quarter annual results revenue growth
conference webinar training course lesson school university student students research science
data analysis technical development developer code program application applications online
internet mail inbox folder calendar reminder appointment hospital insurance regards thanks
thank kind best wishes weekend holiday family lunch dinner coffee tomorrow today yesterday week
month year monday tuesday wednesday thursday friday saturday sunday morning afternoon evening
call phone number room building street city country travel flight hotel booking reservation
ticket event events photo photos picture album share shared comment comments post posts blog
news article articles read reading password account login security bank transfer wallet
weather traffic parking lease rent apartment landlord utility bill bills plumber repair warranty
refund return returns package parcel courier carrier minutes notes summary draft review
""")

NIGERIAN_CUES = words("""
abandoned abroad abuja accra africa african assistance attorney barrister bank banks
beneficiary benin billion central claim compensation confidential confidentiality consignment
contact cooperation courier dakar deceased deposit deposited diplomat diplomatic director
dollars due embassy estate executor family fund funds ghana god government heir inheritance
interest investment investor kin late lagos legitimate lome lottery million millions minister
mutual next nigeria nigerian oil partner partnership percent petroleum prince princess
proceeds profit proposal relative release remittance reply republic risk secret secure
security share sum transaction transfer trust trustworthy united venture widow will winning
won years year york 100 2014 234 500 usd gold diamond foreign account accounts amount
approval arrange assure benefit business civil clearance client concerned country death
dear delay deliver details discreet documents estate2 finance financial hands help honest
honesty immediately information international lawyer legal manager money names nation
nations official overseas payment people personal position private process promise
question receive regards request respond safe shares states sincerely solicit strictly
successful swift telephone urgent victim war wealth western wire mrs sir madam brother
sister husband wife son daughter hospital cancer sickness illness church charity orphans
motherless less privileged donate donation
fiduciary escrow vault box boxes luggage diplomatic2 customs agent agents authority authorities
ministry treasury federal reserve crude barclays citibank ecobank remit remitted contract2 contracts overinvoiced overinvoicing
""")

NIGERIAN_ORDINARY = words("""
invoice order shipping delivery report meeting schedule agenda project team customer service
support update newsletter unsubscribe subscription statement tax office document attached
attachment file download software version server network database backup error problem issue
quote price product products offer discount sale store shop cart checkout receipt confirm
confirmation registration register member members membership policy privacy terms conditions
copyright reserved company market marketing sales department employee staff salary contract
agreement budget quarter annual results revenue growth conference webinar training course
lesson school university student students research science data analysis technical
development developer code program application applications online internet email mail inbox
folder calendar reminder appointment doctor insurance thanks thank kind best wishes weekend
holiday lunch dinner coffee tomorrow today yesterday week month monday tuesday wednesday
thursday friday saturday sunday morning afternoon evening call phone number room building
street city travel flight hotel booking reservation ticket event events photo photos
picture album share2 shared comment comments post posts blog news article articles read
weather traffic parking lease rent apartment landlord utility bill bills plumber repair warranty
refund return returns package parcel carrier minutes notes summary draft review approval2
""")

STOP_WORDS = words("""
a about above after again against all am an and any are as at be because been before being
below between both but by c can com could d did do does doing down during each few for from
further google had has have having he her here hers herself him himself his how http https i
if in into is it its itself just m me more most my myself net no nor not now o of off on once
only or other our ours ourselves out over own php s same she should so some such t than that
the their theirs them themselves then there these they this those through to too u under until
up very was we were what when where which while who whom why with would www you your yours
yourself yourselves ich meiner zu fortsetzen und der die das nicht mit sie ist ein eine hallo
hello hey hola halllllooooo hi dear 01 11 15 2019 also however ok okay yes noch
""")


def vocabulary(cues, ordinary):
    """The two groups without repeats, in the order written."""
    seen = []
    for w in cues + ordinary:
        if w not in seen:
            seen.append(w)
    return seen


# ---- Trees -------------------------------------------------------------------
# A tree is a nested tuple: ("N", word, threshold, left, right) or ("L", yes,
# fixed). A fixed leaf ends a path the classifier is specified by; no test is
# added in front of it.

def N(word, threshold, left, right):
    return ["N", word, threshold, left, right]


def Y(fixed=False):
    return ["L", True, fixed]


def NO():
    return ["L", False, False]


def cues_list(cues, tail):
    """A decision list: the first cue word present decides yes; none, tail."""
    tree = tail
    for w in reversed(cues):
        tree = N(w, 0, tree, Y())
    return tree


EXTORTION = N("video", 1,
              N("bitcoin", 0,
                N("btc", 0,
                  N("hacker", 0, NO(), N("password", 0, NO(), Y())),
                  N("wallet", 0, NO(), Y())),
                N("often", 0,
                  N("hacker", 0, N("malware", 0, N("webcam", 0, NO(), Y()), Y()), Y(True)),
                  N("recorded", 0, NO(), Y()))),
              N("contacts", 0,
                N("bitcoin", 0, N("camera", 0, NO(), Y()), Y()),
                Y()))

DATING = N("russian", 1,
           N("lonely", 0,
             N("beautiful", 0,
               N("partnervermittlung", 0,
                 N("sexy", 0, N("beziehung", 0, NO(), Y()), N("photos", 0, NO(), Y())),
                 Y()),
               N("meet", 0, N("girl", 0, NO(), Y()), Y())),
             N("woman", 0, N("man", 0, NO(), Y()), Y())),
           N("federation", 0,
             N("woman", 0, N("girl", 0, NO(), Y()), Y()),
             N("mime", 0, Y(True), NO())))

PHARMA = N("email", 0,
           N("bitcoin", 0,
             N("send", 1,
               N("antibiotics", 0,
                 N("erectile", 0,
                   cues_list(["v1agra", "c1alis", "viagra", "cialis", "lev1tra", "levitra", "sildenafil",
                              "tadalafil", "pharmacy", "pills", "prescription", "p1nk", "activ8",
                              "antidepressants", "tablets"], NO()),
                   Y(True)),
                 N("prescription", 0, N("online", 0, NO(), Y()), Y())),
               N("pills", 0, NO(), Y())),
             NO()),
           N("viagra", 1, N("cialis", 1, NO(), Y()), Y()))

NIGERIAN = N("fund", 1,
             N("bank", 1,
               N("beneficiary", 0, N("inheritance", 0, NO(), Y()), N("transfer", 0, NO(), Y())),
               N("funds", 1,
                 N("million", 0, NO(), Y()),
                 N("due", 2,
                   N("united", 1, N("kin", 0, N("deceased", 0, NO(), Y()), Y(True)), NO()),
                   NO()))),
             N("transfer", 0, N("million", 0, NO(), Y()), Y()))

# The stated paths: (word, "le" for at most / "gt" for above, threshold).
PATHS = {
    "extortion": [("video", "le", 1), ("bitcoin", "gt", 0), ("often", "le", 0), ("hacker", "gt", 0)],
    "dating": [("russian", "gt", 1), ("federation", "gt", 0), ("mime", "le", 0)],
    "pharma": [("email", "le", 0), ("bitcoin", "le", 0), ("send", "le", 1), ("antibiotics", "le", 0),
               ("erectile", "gt", 0)],
    "nigerian": [("fund", "le", 1), ("bank", "gt", 1), ("funds", "gt", 1), ("due", "le", 2), ("united", "le", 1),
                 ("kin", "gt", 0)],
}

SHAPES = {  # kind, nodes, yes-leaves, depth, highest threshold
    "extortion": (1, 91, 9, 11, 3),
    "dating": (2, 329, 10, 47, 5),
    "pharma": (3, 355, 21, 112, 3),
    "nigerian": (4, 103, 7, 11, 3),
}


def count(tree):
    if tree[0] == "L":
        return 1
    return 1 + count(tree[3]) + count(tree[4])


def yes_leaves(tree, depth=0, path=()):
    """(depth, leaf, words on the path) of every yes-leaf that may be padded."""
    if tree[0] == "L":
        return [(depth, tree, path)] if tree[1] and not tree[2] else []
    return (yes_leaves(tree[3], depth + 1, path + (tree[1],)) +
            yes_leaves(tree[4], depth + 1, path + (tree[1],)))


def max_depth(tree, depth=0):
    if tree[0] == "L":
        return depth
    return max(max_depth(tree[3], depth + 1), max_depth(tree[4], depth + 1))


def pad(name, tree, ordinary):
    """Puts vetoes in front of yes-leaves until the tree has its node count
    and depth: each veto tests one ordinary word, and above its threshold the
    walk ends in no. The deepest chain goes in front of the yes-leaf that can
    take the most; the rest are dealt round-robin, never past the depth."""
    kind, nodes, _, depth, top = SHAPES[name]
    thresholds = list(range(1, top + 1)) + [0]
    leaves = sorted(yes_leaves(tree), key=lambda e: e[0])
    chains = [[] for _ in leaves]
    need = (nodes - count(tree)) // 2
    room = [depth - d for d, _, _ in leaves]
    assert sum(room) >= need, (name, "not enough room", sum(room), need)
    cursor = [0]

    def next_word(path, chain):
        for _ in range(len(ordinary)):
            w = ordinary[cursor[0] % len(ordinary)]
            cursor[0] += 1
            if w not in path and w not in chain:
                return w
        raise SystemExit(name + ": no ordinary word left for a veto")

    deepest = 0  # shallowest leaf has the most room
    while len(chains[deepest]) < room[deepest] and need > 0:
        chains[deepest].append(next_word(leaves[deepest][2], chains[deepest]))
        need -= 1
    i = 0
    while need > 0:
        if len(chains[i]) < room[i]:
            chains[i].append(next_word(leaves[i][2], chains[i]))
            need -= 1
        i = (i + 1) % len(leaves)
    t = 0
    for (_, leaf, _), chain in zip(leaves, chains):
        if not chain:
            continue
        sub = Y()
        for w in reversed(chain):
            sub = N(w, thresholds[t % len(thresholds)], sub, NO())
            t += 1
        leaf[:] = sub
    return tree


def preorder(tree, out):
    """Flattens in pre-order; answers the node's index."""
    index = len(out)
    out.append(None)
    if tree[0] == "L":
        out[index] = (0, bool(tree[1]), 0, 0, 0)
        return index
    left = preorder(tree[3], out)
    right = preorder(tree[4], out)
    out[index] = (tree[1], False, tree[2], left, right)
    return index


def walk(flat, vocab, scaled):
    i = 0
    while True:
        feature, verdict, threshold, left, right = flat[i]
        if left == 0 and right == 0:
            return verdict
        i = right if scaled.get(vocab[feature], 0) > threshold else left


def check_tree(name, flat, vocab):
    kind, nodes, yes, depth, top = SHAPES[name]
    leaves = [n for n in flat if n[3] == 0 and n[4] == 0]
    assert len(flat) == nodes, (name, len(flat))
    assert len(leaves) == (nodes + 1) // 2, name
    assert sum(1 for n in leaves if n[1]) == yes, (name, sum(1 for n in leaves if n[1]))
    thresholds = [n[2] for n in flat if n[3] or n[4]]
    assert min(thresholds) == 0 and max(thresholds) == top, (name, min(thresholds), max(thresholds))
    for i, n in enumerate(flat):
        if n[3] or n[4]:
            assert n[3] == i + 1 and n[4] > n[3] and n[4] < nodes, (name, i)
            assert n[0] < 400
    # Depth, by walking every path.
    best = 0
    stack = [(0, 0)]
    while stack:
        i, d = stack.pop()
        n = flat[i]
        if n[3] == 0 and n[4] == 0:
            best = max(best, d)
        else:
            stack += [(n[3], d + 1), (n[4], d + 1)]
    assert best == depth, (name, best)
    # No vocabulary word at all: every test goes left, and the answer is no.
    assert not walk(flat, vocab, {}), name
    # The stated path: the counts it names, every other word absent.
    scaled = {w: (t + 1 if op == "gt" else 0) for w, op, t in PATHS[name]}
    assert walk(flat, vocab, scaled), name
    i = 0
    for w, op, t in PATHS[name]:
        feature, _, threshold, left, right = flat[i]
        assert vocab[feature] == w and threshold == t, (name, w)
        i = right if op == "gt" else left
    assert flat[i][3] == 0 and flat[i][4] == 0 and flat[i][1], name


def literal(word):
    """A C++ literal of the word's UTF-8 bytes; a hex escape followed by a
    hex digit ends its piece, since an escape would swallow that digit."""
    out, escaped = [], False
    for c in word.encode("utf-8"):
        ch = chr(c)
        if 0x20 <= c < 0x7F and ch not in '"\\?':
            if escaped and ch in "0123456789abcdefABCDEF":
                out.append('" "')
            out.append(ch)
            escaped = False
        else:
            out.append("\\x%02X" % c)
            escaped = True
    return '"' + "".join(out) + '"'


def main():
    lists = {
        "dating": (DATING_CUES, DATING_ORDINARY, 3, 22),
        "extortion": (EXTORTION_CUES, EXTORTION_ORDINARY, 3, 34),
        "pharma": (PHARMA_CUES, PHARMA_ORDINARY, 3, 15),
        "nigerian": (NIGERIAN_CUES, NIGERIAN_ORDINARY, 3, 15),
    }
    trees = {"extortion": EXTORTION, "dating": DATING, "pharma": PHARMA, "nigerian": NIGERIAN}
    vocabs = {}
    problems = []
    for name, (cues, ordinary, lo, hi) in lists.items():
        merged = vocabulary(cues, ordinary)
        vocab = sorted(merged, key=lambda w: w.encode("utf-8"))
        if len(vocab) != 400:
            problems.append("%s: %d words" % (name, len(vocab)))
        lengths = [len(w.encode("utf-8")) for w in vocab]
        if min(lengths) != lo or max(lengths) != hi:
            problems.append("%s: lengths %d to %d" % (name, min(lengths), max(lengths)))
        for w in vocab:
            if w != w.lower():
                problems.append("%s: %r not lower case" % (name, w))
        vocabs[name] = vocab
    stops = sorted(set(STOP_WORDS), key=lambda w: w.encode("utf-8"))
    if len(stops) != 170 or len(STOP_WORDS) != len(stops):
        problems.append("stop words: %d (%d listed)" % (len(stops), len(STOP_WORDS)))
    if stops and (min(len(w) for w in stops) != 1 or max(len(w.encode()) for w in stops) != 12):
        problems.append("stop words: lengths")
    for name, vocab in vocabs.items():
        used = set()

        def gather(t):
            if t[0] == "N":
                used.add(t[1])
                gather(t[3])
                gather(t[4])
        gather(trees[name])
        for w in sorted(used):
            if w not in vocab:
                problems.append("%s: tree word %r not in the vocabulary" % (name, w))
            if w in stops:
                problems.append("%s: tree word %r is a stop word" % (name, w))
    if problems:
        print("\n".join(problems))
        return 1

    packed = {}
    for name, tree in trees.items():
        ordinary = [w for w in lists[name][1] if w not in stops and len(w) > 2 and not w.isdigit()]
        pad(name, tree, ordinary)
        flat = []
        preorder(tree, flat)
        vocab = vocabs[name]
        index = {w: i for i, w in enumerate(vocab)}
        flat = [(index[f] if isinstance(f, str) else 0, v, t, l, r) for f, v, t, l, r in flat]
        check_tree(name, flat, vocab)
        words_out = []  # the packed format of classifier_trees.h
        for f, v, t, l, r in flat:
            words_out.append(f | ((1 if v else 0) << 16) | (t << 24))
            words_out.append(l | (r << 16))
        packed[name] = words_out

    with open(os.path.join(OUT, "classifier_words.cpp"), "w", encoding="utf-8") as f:
        f.write("// Generated by scripts/gen_classifier_data.py; the rules are in classifier_data.md.\n")
        f.write("// Every list is in strictly ascending unsigned byte order.\n")
        f.write('#include "engines/categoryclassifier/classifier_words.h"\n\n')
        f.write("namespace categoryclassifier {\n\n")
        for name, count_name in (("dating", "Dating"), ("extortion", "Extortion"), ("pharma", "Pharma"),
                                 ("nigerian", "Nigerian")):
            f.write("const ascommon::sstring k%sWords[kVocabularySize] = {\n" % count_name)
            for w in vocabs[name]:
                f.write("    %s,\n" % literal(w))
            f.write("};\n\n")
        f.write("const ascommon::sstring kStopWords[kStopWordCount] = {\n")
        for w in stops:
            f.write("    %s,\n" % literal(w))
        f.write("};\n\n}  // namespace categoryclassifier\n")

    with open(os.path.join(OUT, "classifier_trees.cpp"), "w", encoding="utf-8") as f:
        f.write("// Generated by scripts/gen_classifier_data.py; the rules are in classifier_data.md.\n")
        f.write("// Two words per node, in pre-order: feature | verdict << 16 | threshold << 24,\n")
        f.write("// then left | right << 16.\n")
        f.write('#include "engines/categoryclassifier/classifier_trees.h"\n\n')
        f.write("namespace categoryclassifier {\n\n")
        for name, title in (("extortion", "Extortion"), ("dating", "Dating"), ("pharma", "Pharma"),
                            ("nigerian", "Nigerian")):
            words_out = packed[name]
            f.write("const uint32_t k%sTree[k%sTreeWords] = {\n" % (title, title))
            for i in range(0, len(words_out), 6):
                f.write("    " + ", ".join("0x%08X" % w for w in words_out[i:i + 6]) + ",\n")
            f.write("};\n\n")
        f.write("}  // namespace categoryclassifier\n")
    print("written")
    return 0


if __name__ == "__main__":
    sys.exit(main())
