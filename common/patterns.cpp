#include "common/patterns.h"

#include <new>

namespace {

bool component_end(char c) { return c == '\0' || c == '\\'; }

// Names and patterns fold only the letters a-z, like the stored patterns.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool star_or_query(char c) { return c == '*' || c == '?'; }

const char* after_last_backslash(const char* text) {
    const char* name = text;
    for (const char* p = text; *p != '\0'; ++p)
        if (*p == '\\') name = p + 1;
    return name;
}

const char* past_next_backslash(const char* text) {
    while (*text != '\0' && *text != '\\') ++text;
    return *text == '\\' ? text + 1 : text;
}

}  // namespace

path_list::~path_list() {
    std::unique_ptr<path_entry> entry = std::move(head);
    while (entry) entry = std::move(entry->next);
}

bool add_path(path_list& list, const char* text, std::uint32_t flags) {
    std::unique_ptr<path_entry> entry(new (std::nothrow) path_entry);
    if (!entry) return false;
    try {
        entry->pattern = text;
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (char& c : entry->pattern) c = upper(c);
    entry->flags = flags;
    path_entry* added = entry.get();
    if (list.tail != nullptr)
        list.tail->next = std::move(entry);
    else
        list.head = std::move(entry);
    list.tail = added;
    return true;
}

bool match_list(const path_list& list, const char* path) {
    bool selected = false;
    for (const path_entry* e = list.head.get(); e != nullptr; e = e->next.get()) {
        if ((e->flags & PATH_EXCLUDE) != 0) {
            if (match_entry(path, *e)) return false;
        } else if (!selected && match_entry(path, *e)) {
            selected = true;
        }
    }
    return selected;
}

bool match_entry(const char* path, const path_entry& entry) {
    const char* p = path;
    const char* q = entry.pattern.c_str();
    if (q[0] != '\0' && q[1] == ':') {
        if (p[0] == '\0' || p[1] != ':') return false;
        if (q[0] != '?' && q[0] != '*' && upper(p[0]) != upper(q[0])) return false;
        p += 2;
        q += 2;
    } else if (p[0] != '\0' && p[1] == ':') {
        p += 2;
    }

    const char* p_name = after_last_backslash(p);
    const char* q_name = after_last_backslash(q);
    if (!match_component(p_name, q_name)) return false;
    if (q_name == q) return true;  // no directory part: any depth

    while (q < q_name && p < p_name) {
        if (!match_component(p, q)) return false;
        q = past_next_backslash(q);
        p = past_next_backslash(p);
    }
    if (q < q_name) return false;  // the path is not deep enough
    if (p == p_name) return true;  // same depth
    return (entry.flags & PATH_SUBDIRS) != 0;
}

// A "*" matches any run of characters, a "?" exactly one while the name has
// characters left (and nothing at the end of the name); a "?" directly after
// a "*" adds nothing. Instead of trying every position of every "*"
// recursively, which takes exponential time on patterns such as
// "*A*A*A*A*B", only the last "*" seen is retried one position further on:
// a later "*" can absorb whatever an earlier one would, so no earlier
// choice ever needs revisiting.
bool match_component(const char* name, const char* pattern) {
    const char* n = name;
    const char* q = pattern;
    const char* star_q = nullptr;  // pattern just after the last "*" run
    const char* star_n = nullptr;  // where in the name that rest is being tried
    while (!component_end(*n)) {
        if (*q == '*') {
            while (star_or_query(*q)) ++q;
            if (component_end(*q)) {  // a trailing "*" takes the rest of the name
                while (!component_end(*n)) ++n;
                break;
            }
            star_q = q;
            star_n = n;
            continue;
        }
        if (!component_end(*q) && (*q == '?' || upper(*n) == upper(*q))) {
            ++n;
            ++q;
            continue;
        }
        if (star_q == nullptr) return false;
        n = ++star_n;
        q = star_q;
    }
    while (star_or_query(*q)) ++q;
    if (!component_end(*q)) return false;
    return (*n == '\\') == (*q == '\\');
}

void unquote_argument(char* text) {
    if (text[0] != '"') return;
    char* out = text;
    for (const char* in = text + 1; *in != '\0'; ++in) {
        if (*in == '"') {
            if (out > text && out[-1] == '\\') {  // escaped quote replaces its backslash
                out[-1] = '"';
                continue;
            }
            if (in[1] == '\0') break;  // the closing quote
        }
        *out++ = *in;
    }
    *out = '\0';
}
