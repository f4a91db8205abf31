/* Prints the table of status codes and text reader results as the library
 * gives it, one Markdown row a code, in the form of the table in
 * docs/reference.md: "| 7 | `BLB_ERR_NOT_FOUND` | The label path names no
 * node. |". Numbers without a name (1, 26, 33) are left out, as the page
 * leaves them out. The test docs_status_table compares the two. */
#include <vodov32.h>

#include <stdio.h>

int main(void) {
    int rows = 0;
    for (int code = -8; code <= 64; code++) {
        const char *name = blbStatusName(code);
        const char *message = blbStatusMessage(code);
        if ((name == NULL) != (message == NULL)) {
            fprintf(stderr, "status_table: code %d has a name or a message, not both\n", code);
            return 1;
        }
        if (name == NULL) continue;
        printf("| %d | `%s` | %s |\n", code, name, message);
        rows++;
    }
    return rows > 0 ? 0 : 1;
}
