// A minimal Windows program: the real PE file that the signature tests sign, alter and check.
int main()
{
    return 0;
}
