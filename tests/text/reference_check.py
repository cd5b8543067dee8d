#!/usr/bin/env python3
"""Compares vocarra-cli text with plain Python regular expressions written straight from the
rules of the text passes, on thousands of generated texts. The C++ passes use bounded words,
possessive runs, skipped starts and hand-written loops for speed; this checks that they give
the same results as the plain rules.

usage: reference_check.py VOCARRA_CLI [SEED]"""
import json
import random
import re
import subprocess
import sys

FILL = r"\b(?:um+|uh+|uhm+|erm+|hmm+|mm+|ah+|you know|i mean|sort of|kind of|okay so|so yeah|right\?)\b[,.]?\s*"
def fast_cleanup(t):
    t = " " + t.strip() + " "
    t = re.sub(FILL, " ", t, flags=re.I)
    t = re.sub(r"\blike,?\s+(?=like\b)", " ", t, flags=re.I)
    t = re.sub(r"\b([\w']+)(?:\s+\1\b)+", r"\1", t, flags=re.I)
    t = re.sub(r"\s+([,.!?;:])", r"\1", t)
    t = re.sub(r"\s{2,}", " ", t).strip()
    t = re.sub(r"^[,.;:\s]+", "", t)
    t = re.sub(r"(^|[.!?]\s+)([a-z])", lambda m: m.group(1) + m.group(2).upper(), t)
    t = re.sub(r"\bi\b", "I", t)
    if t and t[-1] not in ".!?": t += "."
    return t
TLDS="com net org io co ai app me us tv info biz shop store online site dev xyz edu gov".split()
REF=["at","on","is","it's","to","go","visit","check","out","and","or","dot"]
TRIG=["go to","goto","visit","check out","checkout","website","web site","site","head to","at","on","it's","is"]
STOP=set("a address also am an and are at be can contact drop e-mail email for friday get go goes got he hello her here hey hi him hit i in is it it's its just like line mail me message monday my now of ok okay on or out over ping please reach saturday send sent she shoot so sunday text thanks that the them then there they this thursday to today tomorrow tonight tuesday uh um up us was we wednesday with write yeah you".split())
T="(" + "|".join(TLDS) + ")"
NR="(?!(?:" + "|".join(REF) + r")\b)"
LW=r"[A-Za-z0-9_'\-]+"; LL=r"[A-Za-z0-9_\-]+"; DW=r"[A-Za-z0-9\-]+"
BT=r"\s*,?\s+dot\s+"
def dom(n): return "((?:" + NR + DW + r"\s+){0,%d}" % (n-1) + DW + ")"
def merge(s): return re.sub(r"\s+","",s).lower()
def email_repl(m):
    words=m.group(1).split(); d=[]
    while words and words[0].lower().strip(",.") in STOP: d.append(words.pop(0))
    if not words: return m.group(0)
    return (" ".join(d)+" " if d else "") + merge(" ".join(words)) + "@" + merge(m.group(2)) + "." + m.group(3).lower()
def fix(t):
    I=re.I
    t=re.sub(r"\b(?:www|w w w)\s*(?:dot|\.)\s*","www.",t,flags=I)
    t=re.sub(r"\b(h t t p s?|https?)\s*(?:colon)?\s*(?:slash|/)\s*(?:slash|/)\s*",lambda m:m.group(1).replace(" ","")+"://",t,flags=I)
    t=re.sub(r"\bunderscore\b","_",t,flags=I)
    t=re.sub(r"\b((?:(?!at\b)"+LW+r"\s+){0,3}"+LL+r")\s+at\s+"+dom(5)+BT+T+r"\b",email_repl,t,flags=I)
    t=re.sub(r"(www\.|https?://)\s*"+dom(5)+BT+T+r"\b",lambda m:m.group(1)+merge(m.group(2))+"."+m.group(3).lower(),t,flags=I)
    t=re.sub(r"\b("+"|".join(TRIG)+r")\s+"+dom(4)+BT+T+r"\b",lambda m:m.group(1)+" "+merge(m.group(2))+"."+m.group(3).lower(),t,flags=I)
    t=re.sub(r"\b("+DW+")"+BT+T+r"\b",lambda m:m.group(1).lower()+"."+m.group(2).lower(),t,flags=I)
    t=re.sub(r"(\S+@\S+|\w+\.(?:"+"|".join(TLDS)+r"))\s+slash\s+(\w+)",lambda m:m.group(1)+"/"+m.group(2),t,flags=I)
    return t
def apply(t, reps):
    for h,ty in reps:
        h=h.strip()
        if not h: continue
        t=re.sub(r"(?<!\w)"+re.escape(h)+r"(?!\w)",lambda m:ty,t,flags=re.I)
    return t
toks=["um","uh","uhm","Umm","hmm","hm","mm","ah","you","know","i","I","mean","sort","of","kind","okay","so","yeah","right?","right","like","like,","the","The","that","that's","don't","t","at","AT","dot","Dot","com","io","co","info","uk","slash","www","w","h","t","p","s","colon","/","//","http","https","underscore","mira","voss","acme","a-b","it's","go","to","visit","check","out","site","web","website","is","on","and","or",",",".","!","?",";",":","@","x@y","a.com","-","'","é","élan","Élan","_"]
seps=[" "," "," "," ","  ","\t","\n",", ","\u00a0",""]
random.seed(int(sys.argv[2]) if len(sys.argv) > 2 else 1)
reqs=[];exp=[]
for n in range(6000):
    k=random.randint(0,14)
    s="".join(random.choice(toks)+random.choice(seps) for _ in range(k))
    if random.random()<.2: s=" "+s
    fn=n%3
    if fn==0: reqs.append({"fn":"fast_cleanup","text":s}); exp.append(fast_cleanup(s))
    elif fn==1: reqs.append({"fn":"fix_spoken_addresses","text":s}); exp.append(fix(s))
    else:
        reps=[[random.choice(toks)+random.choice(["", " "+random.choice(toks)]), random.choice(toks)] for _ in range(random.randint(0,4))]
        reqs.append({"fn":"apply_replacements","text":s,"replacements":reps}); exp.append(apply(s,reps))
out=subprocess.run([sys.argv[1], "text"],input="\n".join(json.dumps(r) for r in reqs)+"\n",capture_output=True,text=True).stdout.splitlines()
bad=0
for r,e,o in zip(reqs,exp,out):
    got=json.loads(o).get("result")
    if got!=e:
        bad+=1
        if bad<=8: print(json.dumps(r), "\n  py:", repr(e), "\n  c++:", repr(got))
print("mismatches", bad, "of", len(reqs))
sys.exit(1 if bad or len(out) != len(reqs) else 0)
