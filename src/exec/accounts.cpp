/*
 * Finds an account entry by numeric id in a passwd- or group-style file by reading its lines
 * directly. account_entry stops at the first entry whose third field is exactly id and splits that
 * line on colons; account_name takes field 0 and account_home field 5. Comment lines, lines with
 * an empty name and entries with a non-numeric id are skipped.
 */
#include "exec/accounts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "exec/file.h"

namespace {

// The id field must be a plain decimal number; anything else matches nothing.
bool id_field_is(const char* field, std::size_t len, unsigned long id) {
    // At most ten digits; leading zeros count as usual, so "0042" matches 42, while "" or "4a"
    // match nothing.
    if (len == 0 || len > 10)
        return false;
    unsigned long value = 0;
    for (std::size_t i = 0; i < len; ++i) {
        if (field[i] < '0' || field[i] > '9')
            return false;
        value = value * 10 + static_cast<unsigned long>(field[i] - '0');
    }
    return value == id;
}

}  // namespace

namespace {

// The fields of the first entry (name:x:id:...) whose third field is id;
// none when the file cannot be read or holds no such entry.
std::vector<std::string> account_entry(const char* file, unsigned long id) {
    FilePtr f(std::fopen(file, "re"));
    if (!f)
        return {};
    std::vector<std::string> fields;
    char* line = nullptr;
    std::size_t cap = 0;
    // A found entry fills fields and ends the loop; getline reuses one buffer, freed once below.
    while (fields.empty() && getline(&line, &cap, f.get()) >= 0) {
        const char* name_end = std::strchr(line, ':');
        if (!name_end || name_end == line || line[0] == '#')
            continue;
        const char* password_end = std::strchr(name_end + 1, ':');
        if (!password_end)
            continue;
        const char* id_start = password_end + 1;
        const std::size_t id_len = std::strcspn(id_start, ":\n");
        // A colon must follow the id, so a line that ends after its third field is skipped.
        if (id_start[id_len] != ':' || !id_field_is(id_start, id_len, id))
            continue;
        const std::string entry(line, std::strcspn(line, "\n"));
        // Every colon splits, empty fields included: "root:x:0:0::/root:/bin/sh" gives seven
        // fields, "/root" at index 5.
        for (std::size_t from = 0;;) {
            const std::size_t colon = entry.find(':', from);
            fields.push_back(entry.substr(from, colon - from));
            if (colon == std::string::npos)
                break;
            from = colon + 1;
        }
    }
    std::free(line);
    return fields;
}

}  // namespace

std::string account_name(const char* file, unsigned long id) {
    const std::vector<std::string> fields = account_entry(file, id);
    return fields.empty() ? std::string() : fields[0];
}

std::string account_home(const char* file, unsigned long uid) {
    const std::vector<std::string> fields = account_entry(file, uid);
    // Fewer than six fields, or an empty sixth, gives an empty home.
    return fields.size() > 5 ? fields[5] : std::string();
}
