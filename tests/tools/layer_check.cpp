// The entry point of a layer check: the folder's library is linked whole
// beside it, so the link alone is the check.
int main() { return 0; }
